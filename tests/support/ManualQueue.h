#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include "platform/MainQueue.h"

namespace quillora::test {

// A main queue driven by the test: blocks run when the test pumps, delayed blocks and timers run
// when the test moves the virtual clock.
class ManualQueue : public MainQueue {
public:
    void async(std::function<void()> block) override;
    void asyncAfter(double seconds, std::function<void()> block) override;
    // Nothing else runs here on its own: like async.
    void whenIdle(std::function<void()> block) override { async(std::move(block)); }
    std::unique_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void()> fire) override;

    double now() const;
    // Runs every block that is due, also those the blocks add; returns how many ran.
    size_t runPending();
    // Moves the clock forward, running each delayed block and timer at its own time.
    void advance(double seconds);
    // Runs due blocks and waits in real time for blocks posted by other threads until `done` holds.
    // With advanceClock, whenever nothing is ready the clock jumps to the next delayed block.
    bool runUntil(const std::function<bool()>& done, double realSeconds = 10, bool advanceClock = false);
    // Seconds until the next delayed block or timer, or none.
    std::optional<double> nextDelay() const;
    // Seconds until each delayed block and timer, soonest first.
    std::vector<double> delays() const;
    // While held (as during a modal alert), nothing runs: posted blocks, delayed blocks and timers
    // that come due wait, in order, until the last release. The clock still moves.
    void hold();
    void release();
    bool isHeld() const;

    struct TimerState;

private:
    struct Delayed {
        double due;
        unsigned long sequence;
        std::function<void()> block;
        std::shared_ptr<TimerState> timer;
    };
    bool runNextDelayedUpTo(double limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> ready_;
    std::vector<Delayed> delayed_;
    double now_ = 0;
    unsigned long sequence_ = 0;
    int holds_ = 0;
};

} // namespace quillora::test
