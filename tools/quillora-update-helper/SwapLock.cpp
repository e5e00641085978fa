/*
 * Tries a non-blocking flock every 100 ms until it is granted or the deadline passes, because a
 * blocking flock has no time limit of its own.
 */
#include "SwapLock.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Refusal.h"

namespace helper {

SwapLock::SwapLock(int folder, double seconds) : folder_(folder) {
    // The steady clock keeps the limit right even when the system time is changed.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (::flock(folder_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) throw Refusal("cannot lock the bundle's folder");
        if (std::chrono::steady_clock::now() > end) throw Refusal("another update of this bundle does not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

SwapLock::~SwapLock() { ::flock(folder_, LOCK_UN); }

} // namespace helper
