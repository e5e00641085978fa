/*
 * Reads items with a size limit and links refused, and examines paths through symlink_status,
 * which reports a link itself rather than its target.
 */
#include "handoff/OwnItems.h"
#include <system_error>
#include "platform/Files.h"

namespace quillora::OwnItems {

std::optional<std::string> read(const std::filesystem::path& item) {
    return files::read(item, maxBytes, files::Links::refuse);
}

std::optional<PlistValue> readPropertyList(const std::filesystem::path& item) {
    std::optional<std::string> bytes = read(item);
    if (!bytes) return std::nullopt;
    return plist::parse(*bytes);
}

bool occupied(const std::filesystem::path& path) {
    std::error_code error;
    // A status that cannot be read, as below an unsearchable folder, counts as not occupied.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool isLink(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

} // namespace quillora::OwnItems
