#include "HeldBundle.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "Refusal.h"
#include "update/SwapRule.h"

namespace helper {

namespace {

bool rootAlone(int descriptor) {
    struct stat status;
    return ::fstat(descriptor, &status) == 0 && quillora::Updater::rootAlone(status.st_uid, status.st_mode);
}

} // namespace

HeldBundle holdInstalled(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (!path.is_absolute() || name.empty() || name == "." || name == "..")
        throw Refusal("the installed bundle must be given as an absolute path to it: " + path.string());
    HeldBundle held;
    held.name = name;
    held.parent.reset(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.parent.valid()) throw Refusal("cannot open the folder of " + path.string());
    if (!rootAlone(held.parent.get()))
        throw Refusal("the folder of " + path.string() + " can be changed by others than root");
    held.bundle.reset(::openat(held.parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.bundle.valid()) throw Refusal("no bundle folder at " + path.string());
    if (!rootAlone(held.bundle.get()))
        throw Refusal(path.string() + " can be changed by others than root");
    return held;
}

} // namespace helper
