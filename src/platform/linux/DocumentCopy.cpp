#include "platform/DocumentCopy.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#include "platform/PlatformError.h"
#include "platform/linux/FileDescriptor.h"

namespace quillora::files {

CopiedDocument copyIntoNewFile(int source, const std::filesystem::path& target, Mode mode, std::size_t maxBytes) {
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid()) throw PlatformError("Cannot create \"" + target.string() + "\": " + std::strerror(errno));
    CopiedDocument copied;
    auto fail = [&](const char* what) {
        int error = errno;
        ::unlink(target.c_str());
        throw PlatformError(std::string(what) + " \"" + target.string() + "\": " + std::strerror(error));
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("Cannot read the document for");
        if (got == 0) break;
        if (copied.size + static_cast<std::size_t>(got) > maxBytes) {
            ::unlink(target.c_str());
            copied.tooLarge = true;
            return copied;
        }
        if (copied.head.size() < 8)
            copied.head.append(buffer.data(), std::min<std::size_t>(8 - copied.head.size(), static_cast<std::size_t>(got)));
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) fail("Cannot write");
            done += put;
        }
        copied.size += static_cast<std::size_t>(got);
    }
    return copied;
}

std::string accountName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name;
}

} // namespace quillora::files
