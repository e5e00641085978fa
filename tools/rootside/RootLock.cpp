#include "RootLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "CallingUser.h"

namespace rootside {

const char* RootLock::folder() { return "/run/quillora-update"; }

RootLock::RootLock(const std::string& name, double seconds) {
    if (::mkdir(folder(), 0700) != 0 && errno != EEXIST) throw Refusal("cannot create the lock folder");
    quillora::FileDescriptor locks(::open(folder(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!locks.valid() || ::fstat(locks.get(), &status) != 0 || status.st_uid != 0 || (status.st_mode & 077) != 0)
        throw Refusal(std::string(folder()) + " is not root's alone");
    file_.reset(::openat(locks.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file_.valid()) throw Refusal("cannot open the lock " + name);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) throw Refusal("cannot take the lock " + name);
        if (std::chrono::steady_clock::now() > end) throw Refusal("another update does not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace rootside
