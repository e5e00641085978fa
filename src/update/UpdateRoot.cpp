/*
 * Builds the path of the update folder inside the cache folder.
 */
#include "platform/Files.h"
#include "update/Updater.h"

namespace quillora::Updater {

std::filesystem::path updateRoot() {
    return files::caches() / "de.orvik.quillora" / "update";
}

} // namespace quillora::Updater
