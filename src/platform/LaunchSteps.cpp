/*
 * Keeps one locked record for the process: the start time and the steps already reported. Starting
 * again resets only the time, so a step seen earlier stays silent.
 */
#include "platform/LaunchSteps.h"
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include "platform/Log.h"

namespace quillora::launchSteps {

namespace {

struct Record {
    std::mutex lock;
    // Set here too, so that times count from the record's first use if begin() was not called.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::set<std::string, std::less<>> seen;
};

Record& record() {
    static Record shared;
    return shared;
}

} // namespace

void begin() {
    Record& steps = record();
    std::lock_guard guard(steps.lock);
    steps.start = std::chrono::steady_clock::now();
}

void reached(std::string_view step) {
    Record& steps = record();
    long long elapsed = 0;
    {
        std::lock_guard guard(steps.lock);
        if (!steps.seen.emplace(step).second) return;
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steps.start)
                      .count();
    }
    // Logged after the lock is released, so slow output does not hold up other threads.
    log::debug("launch", step, " after ", elapsed, " ms");
}

} // namespace quillora::launchSteps
