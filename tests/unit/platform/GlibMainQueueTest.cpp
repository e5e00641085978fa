#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include "MainLoop.h"
#include "platform/linux/GlibMainQueue.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::runMainLoopFor;
using testing::runMainLoopUntil;

// A GLib warning or critical (such as removing a source twice) fails the test at once, for as long
// as the guard lives; then the process's own mask comes back, so later suites in the same process
// that meet an expected warning do not die of it.
class FatalWarnings {
public:
    FatalWarnings()
        : previous_(g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) {}
    ~FatalWarnings() { g_log_set_always_fatal(previous_); }
    FatalWarnings(const FatalWarnings&) = delete;
    FatalWarnings& operator=(const FatalWarnings&) = delete;

private:
    GLogLevelFlags previous_;
};

class GlibMainQueueTest : public ::testing::Test {
protected:
    void TearDown() override { runMainLoopFor(20ms); }

    // Declared first, so it is given back last: the queue's destruction still counts.
    FatalWarnings fatalWarnings;
    GlibMainQueue queue;
    std::vector<std::string> order;
    std::function<void()> note(std::string name) {
        return [this, name] { order.push_back(name); };
    }
};

TEST_F(GlibMainQueueTest, AsyncRunsLaterInOrderFromAnyThread) {
    std::mutex lock;
    std::vector<int> seen;
    queue.async([&] { order.push_back("first"); });
    EXPECT_TRUE(order.empty()) << "a block must never run inside async()";

    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) queue.async([&, i] {
            std::lock_guard guard(lock);
            seen.push_back(i);
        });
    });
    worker.join();
    ASSERT_TRUE(runMainLoopUntil([&] {
        std::lock_guard guard(lock);
        return seen.size() == 1000;
    }));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
}

TEST_F(GlibMainQueueTest, BlockPostedByABlockRunsAfterThoseAlreadyWaiting) {
    queue.async([&] {
        order.push_back("a");
        queue.async(note("c"));
    });
    queue.async(note("b"));
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GlibMainQueueTest, AnIdleBlockWaitsForWhatTheLoopStillHasAndForHolds) {
    queue.whenIdle(note("idle"));
    queue.async(note("async"));
    // A library's own callback, as a compiled rule list or a finished download reports itself.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer seen) -> gboolean {
            static_cast<std::vector<std::string>*>(seen)->push_back("library");
            return G_SOURCE_REMOVE;
        },
        &order, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"async", "library", "idle"}));

    order.clear();
    queue.hold();
    queue.whenIdle(note("idle while held"));
    runMainLoopFor(50ms);
    EXPECT_TRUE(order.empty()) << "ran while held";
    queue.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 1; }));
}

TEST_F(GlibMainQueueTest, DelayedBlocksRunInOrderOfTheirDelay) {
    queue.asyncAfter(0.2, note("late"));
    queue.asyncAfter(0.05, note("early"));
    std::thread([&] { queue.asyncAfter(0.1, note("middle")); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"early", "middle", "late"}));
}

TEST_F(GlibMainQueueTest, OneShotTimerFiresOnce) {
    int fired = 0;
    auto timer = queue.scheduleTimer(0.01, false, [&] { ++fired; });
    ASSERT_TRUE(runMainLoopUntil([&] { return fired == 1; }));
    runMainLoopFor(100ms);
    EXPECT_EQ(fired, 1);
    timer->invalidate();  // after it fired: harmless
    timer.reset();
}

TEST_F(GlibMainQueueTest, RepeatingTimerStopsWhenInvalidatedInsideItsCallback) {
    int fired = 0;
    std::unique_ptr<Timer> timer;
    timer = queue.scheduleTimer(0.01, true, [&] {
        if (++fired == 3) timer->invalidate();
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return fired == 3; }));
    runMainLoopFor(100ms);
    EXPECT_EQ(fired, 3);
}

TEST_F(GlibMainQueueTest, TimerMayDestroyItsOwnHandleWhileFiring) {
    int fired = 0;
    auto big = std::make_shared<std::vector<int>>(1000, 7);
    std::unique_ptr<Timer> timer;
    timer = queue.scheduleTimer(0.01, true, [&, big] {
        ++fired;
        timer.reset();
        // The closure and what it holds are still alive here.
        EXPECT_EQ(big->at(999), 7);
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return fired == 1; }));
    runMainLoopFor(100ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(GlibMainQueueTest, DestroyedTimerNeverFires) {
    int fired = 0;
    queue.scheduleTimer(0.01, false, [&] { ++fired; }).reset();
    auto other = queue.scheduleTimer(0.01, true, [&] { ++fired; });
    other->invalidate();
    runMainLoopFor(100ms);
    EXPECT_EQ(fired, 0);
}

// A raw GLib timeout outside the queue, as a modal alert's own loop would run.
void afterOutsideTheQueue(guint milliseconds, std::function<void()> action) {
    auto* holder = new std::function<void()>(std::move(action));
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }, holder, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

TEST_F(GlibMainQueueTest, HeldBlocksAndTimersRunInOrderAfterTheLastRelease) {
    int repeats = 0;
    auto repeating = queue.scheduleTimer(0.01, true, [&] { ++repeats; });
    runMainLoopUntil([&] { return repeats >= 1; });

    queue.hold();
    queue.hold();
    EXPECT_TRUE(queue.isHeld());
    queue.async(note("async"));
    queue.asyncAfter(0.01, note("after"));
    auto once = queue.scheduleTimer(0.05, false, note("timer"));
    int repeatsWhenHeld = repeats;

    bool firstReleased = false;
    afterOutsideTheQueue(200, [&] {
        EXPECT_TRUE(order.empty()) << "ran while held";
        EXPECT_EQ(repeats, repeatsWhenHeld) << "a repeating timer fired while held";
        queue.release();
        firstReleased = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return firstReleased; }));
    runMainLoopFor(50ms);
    EXPECT_TRUE(queue.isHeld());
    EXPECT_TRUE(order.empty()) << "ran while still held once";

    queue.release();
    EXPECT_FALSE(queue.isHeld());
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"async", "after", "timer"}));
    // The firings of the repeating timer that came due while held are merged into one.
    runMainLoopUntil([&] { return repeats > repeatsWhenHeld; });
    EXPECT_EQ(repeats, repeatsWhenHeld + 1);
    repeating->invalidate();
}

TEST_F(GlibMainQueueTest, BlocksPostedFromAnotherThreadWhileHeldWait) {
    queue.hold();
    std::thread([&] { queue.async(note("from worker")); }).join();
    runMainLoopFor(100ms);
    EXPECT_TRUE(order.empty());
    queue.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 1; }));
}

TEST_F(GlibMainQueueTest, BlockThatHoldsKeepsTheRestBack) {
    // As a modal alert opened from a block: the blocks behind it wait until it ends.
    queue.async([&] {
        order.push_back("alert");
        queue.hold();
        runMainLoopFor(100ms);
        order.push_back("alert done");
        queue.release();
    });
    queue.async(note("next"));
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"alert", "alert done", "next"}));
}

} // namespace
} // namespace quillora
