/*
 * Deletes a tree from the bottom up through descriptors. A plain unlink comes first and settles
 * files and symlinks; what resists it is opened as a folder, emptied by recursion and then
 * removed.
 */
#include "TreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Cleanup.h"
#include "platform/linux/FileDescriptor.h"

namespace helper {

bool removeTree(int folder, const std::string& name) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) return true;
    // A name that is already gone counts as removed.
    if (errno == ENOENT) return true;
    quillora::FileDescriptor child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid()) return false;
    std::vector<std::string> names;
    {
        quillora::FileDescriptor copy(::fcntl(child.get(), F_DUPFD_CLOEXEC, 0));
        quillora::Owned<DIR, ::closedir> listing(copy.valid() ? ::fdopendir(copy.get()) : nullptr);
        if (!listing) return false;
        copy.release();
        while (dirent* item = ::readdir(listing.get())) {
            std::string entry = item->d_name;
            if (entry != "." && entry != "..") names.push_back(entry);
        }
    }
    bool whole = true;
    // The call stands left of &&, so one failure is remembered but the remaining entries are still
    // tried.
    for (const std::string& entry : names) whole = removeTree(child.get(), entry) && whole;
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && whole;
}

} // namespace helper
