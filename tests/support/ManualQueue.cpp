#include "support/ManualQueue.h"
#include <chrono>
#include <optional>

namespace quillora::test {

// Shared by the timer's handle and its entry in `delayed_`, so either may go first.
struct ManualQueue::TimerState {
    double interval;
    bool repeats;
    std::function<void()> fire;
    bool valid = true;
};

namespace {
class ManualTimer : public Timer {
public:
    explicit ManualTimer(std::shared_ptr<ManualQueue::TimerState> state) : state_(std::move(state)) {}
    // Dropping the handle cancels the timer; its entry stays in `delayed_` until the next
    // runNextDelayedUpTo clears it out.
    ~ManualTimer() override { invalidate(); }
    void invalidate() override { state_->valid = false; }

private:
    std::shared_ptr<ManualQueue::TimerState> state_;
};
} // namespace

// Both signal while holding the lock: once the test sees the block it may destroy the queue, and a
// poster still signalling after its unlock would then touch a destroyed condition variable.
void ManualQueue::async(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(block));
    posted_.notify_all();
}

void ManualQueue::asyncAfter(double seconds, std::function<void()> block) {
    std::lock_guard lock(mutex_);
    // Due times are absolute on the manual clock. The sequence number keeps posting order among
    // entries due at the same time.
    delayed_.push_back({now_ + seconds, sequence_++, std::move(block), nullptr});
    posted_.notify_all();
}

std::unique_ptr<Timer> ManualQueue::scheduleTimer(double seconds, bool repeats, std::function<void()> fire) {
    auto state = std::make_shared<TimerState>(TimerState{seconds, repeats, std::move(fire)});
    std::lock_guard lock(mutex_);
    delayed_.push_back({now_ + seconds, sequence_++, nullptr, state});
    return std::make_unique<ManualTimer>(state);
}

double ManualQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualQueue::hold() {
    std::lock_guard lock(mutex_);
    ++holds_;
}

void ManualQueue::release() {
    std::lock_guard lock(mutex_);
    // A release without a matching hold is ignored, so the count never goes below zero.
    if (holds_ > 0) --holds_;
}

bool ManualQueue::isHeld() const {
    std::lock_guard lock(mutex_);
    return holds_ > 0;
}

// Also runs what the blocks themselves post, then the delayed entries already due, without moving
// the clock. After each delayed entry the ready blocks get their turn again. Returns how many
// callbacks ran.
size_t ManualQueue::runPending() {
    size_t count = 0;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            // Tested before each block, so a block that calls hold() stops the ones behind it.
            if (holds_ > 0 || ready_.empty()) break;
            block = std::move(ready_.front());
            ready_.pop_front();
        }
        block();
        ++count;
    }
    while (runNextDelayedUpTo(now())) {
        ++count;
        count += runPending();
    }
    return count;
}

// Runs at most one entry, the earliest due by `limit`, and sets the clock to its due time first,
// so the callback sees that time in now().
bool ManualQueue::runNextDelayedUpTo(double limit) {
    Delayed next;
    {
        std::lock_guard lock(mutex_);
        if (holds_ > 0) return false;
        std::erase_if(delayed_, [](const Delayed& d) { return d.timer && !d.timer->valid; });
        auto earliest = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        if (earliest == delayed_.end() || earliest->due > limit) return false;
        next = std::move(*earliest);
        delayed_.erase(earliest);
        // An overdue entry must not turn the clock back.
        now_ = std::max(now_, next.due);
        // The next firing counts from the due time, so a timer of 2 seconds started at 0 fires at
        // 2, 4 and 6 without drift. It is queued before the callback runs; if that callback
        // invalidates the timer, the new entry is discarded later.
        if (next.timer && next.timer->repeats)
            delayed_.push_back({next.due + next.timer->interval, sequence_++, nullptr, next.timer});
    }
    if (next.timer) {
        if (next.timer->valid) {
            if (!next.timer->repeats) next.timer->valid = false;
            auto fire = next.timer->fire;  // the callback may destroy the timer's handle
            fire();
        }
    } else {
        next.block();
    }
    return true;
}

// Steps through the due times instead of jumping: from 0, advance(5) with blocks due at 2 and 4
// runs them at 2 and 4, then leaves the clock at 5. A held queue still reaches the target but runs
// nothing; its overdue entries run once it is released and driven again.
void ManualQueue::advance(double seconds) {
    double target = now() + seconds;
    runPending();
    while (runNextDelayedUpTo(target)) runPending();
    {
        std::lock_guard lock(mutex_);
        // A callback may itself have advanced the clock beyond the target.
        now_ = std::max(now_, target);
    }
    runPending();
}

bool ManualQueue::runUntil(const std::function<bool()>& done, double realSeconds, bool advanceClock) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        runPending();
        if (done()) return true;
        // A held queue runs nothing however far the clock moves.
        if (advanceClock && !isHeld()) {
            if (auto delay = nextDelay()) {
                advance(*delay);
                continue;
            }
        }
        std::unique_lock lock(mutex_);
        if (!ready_.empty()) continue;
        // Another thread may make `done` true without posting anything: look again every few
        // milliseconds instead of sleeping until the deadline.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock.unlock();
            runPending();
            return done();
        }
        const auto soon = now + std::chrono::milliseconds(5);
        posted_.wait_until(lock, soon < deadline ? soon : deadline);
    }
}

std::vector<double> ManualQueue::delays() const {
    std::lock_guard lock(mutex_);
    std::vector<double> all;
    for (const auto& d : delayed_)
        if (!d.timer || d.timer->valid) all.push_back(d.due - now_);
    std::sort(all.begin(), all.end());
    return all;
}

// Time from now to the earliest valid entry, zero or negative if it is already due, none if
// nothing is scheduled.
std::optional<double> ManualQueue::nextDelay() const {
    std::lock_guard lock(mutex_);
    std::optional<double> best;
    for (const auto& d : delayed_) {
        if (d.timer && !d.timer->valid) continue;
        if (!best || d.due - now_ < *best) best = d.due - now_;
    }
    return best;
}

} // namespace quillora::test
