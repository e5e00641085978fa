#include "UserFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include "ReadAsUser.h"

namespace rootside {

using quillora::FileDescriptor;

FileDescriptor openUserFile(const std::filesystem::path& path, const Reader& reader) {
    ReadAsUser asUser(reader);
    // A path handle opens nothing: a device node's driver is not reached by it.
    FileDescriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found;
    if (!handle.valid() || ::fstat(handle.get(), &found) != 0 || !S_ISREG(found.st_mode)) return FileDescriptor();
    // Reopened through the handle, so it is the file just judged, with the user's read right checked.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    FileDescriptor file(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || opened.st_dev != found.st_dev ||
        opened.st_ino != found.st_ino)
        return FileDescriptor();
    return file;
}

} // namespace rootside
