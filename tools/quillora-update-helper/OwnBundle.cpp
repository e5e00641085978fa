#include "OwnBundle.h"

#include <sys/stat.h>

#include "Refusal.h"

namespace helper {

void requireOwnBundle(const HeldBundle& held, const std::filesystem::path& path) {
    std::error_code error;
    // The kernel's record of this program's file: no link or argument of the caller's names it.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path own = self.parent_path().parent_path().parent_path();
    struct stat ownStatus, heldStatus;
    if (error || ::stat(own.c_str(), &ownStatus) != 0 || ::fstat(held.bundle.get(), &heldStatus) != 0 ||
        ownStatus.st_dev != heldStatus.st_dev || ownStatus.st_ino != heldStatus.st_ino ||
        path.lexically_normal() != own.lexically_normal())
        throw Refusal(path.string() + " is not the bundle this helper belongs to");
}

std::string swapLockName(const HeldBundle& held) {
    struct stat status;
    if (::fstat(held.parent.get(), &status) != 0) throw Refusal("cannot read the bundle's folder");
    return "swap-" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino);
}

} // namespace helper
