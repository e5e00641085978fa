/*
 * Checks the condition on the calling thread about every 10 milliseconds against the steady clock,
 * and at least once even when `seconds` is zero.
 */
#include "support/Eventually.h"
#include <chrono>
#include <thread>

namespace quillora::test {

bool eventually(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace quillora::test
