#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <stop_token>
#include <thread>
#include "platform/WorkerThreads.h"
#include "support/Eventually.h"

namespace quillora {
namespace {

using test::eventually;

// Waits until its token asks it to stop.
void waitForStop(std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any changed;
    std::unique_lock guard(lock);
    changed.wait(guard, stop, [] { return false; });
}

TEST(WorkerThreads, StopAsksEveryWorkerToStopAndJoinsIt) {
    WorkerThreads workers;
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(workers.start([&](std::stop_token stop) {
            ++started;
            waitForStop(stop);
            ++ended;
        }));
    }
    ASSERT_TRUE(eventually([&] { return started == 3; }));
    EXPECT_EQ(workers.running(), 3u);
    workers.stop();
    // Joined: every worker has returned by the time stop() does.
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(workers.running(), 0u);
}

TEST(WorkerThreads, NoWorkStartsAfterStop) {
    WorkerThreads workers;
    workers.stop();
    std::atomic<bool> ran{false};
    EXPECT_FALSE(workers.start([&](std::stop_token) { ran = true; }));
    workers.stop();
    EXPECT_FALSE(ran);
}

TEST(WorkerThreads, FinishedWorkIsNoLongerCounted) {
    WorkerThreads workers;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(workers.start([&](std::stop_token) { ++done; }));
    EXPECT_TRUE(eventually([&] { return workers.running() == 0; }));
    EXPECT_EQ(done, 20);
}

// The process's mapped memory in kilobytes. A thread that has returned keeps its stack mapped until
// it is joined, so a pool that never joins its finished threads grows by a stack per piece of work.
long mappedKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmSize:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
    }
    return -1;
}

TEST(WorkerThreads, FinishedThreadsAreJoinedWhenMoreWorkStarts) {
    WorkerThreads workers;
    auto runOneAndWait = [&] {
        ASSERT_TRUE(workers.start([](std::stop_token) {}));
        ASSERT_TRUE(eventually([&] { return workers.running() == 0; }));
    };
    // A few rounds first, so the C library's cache of reusable stacks is filled.
    for (int i = 0; i < 8; ++i) runOneAndWait();
    long before = mappedKilobytes();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 64; ++i) runOneAndWait();
    // Reaped, the stacks are reused; kept, 64 stacks of at least 2 MB each would be mapped.
    EXPECT_LT(mappedKilobytes() - before, 32 * 1024);
}

TEST(WorkerThreads, AWorkerMayStopItsOwner) {
    WorkerThreads workers;
    std::atomic<bool> stoppedOwner{false};
    std::atomic<bool> otherEnded{false};
    ASSERT_TRUE(workers.start([&](std::stop_token stop) {
        waitForStop(stop);
        otherEnded = true;
    }));
    ASSERT_TRUE(workers.start([&](std::stop_token) {
        workers.stop();  // joins the other worker, cannot join itself
        stoppedOwner = true;
    }));
    ASSERT_TRUE(eventually([&] { return stoppedOwner.load(); }));
    EXPECT_TRUE(otherEnded);
    EXPECT_FALSE(workers.start([](std::stop_token) {}));
}

TEST(WorkerThreads, DestructionStopsAndJoins) {
    std::atomic<bool> ended{false};
    {
        WorkerThreads workers;
        ASSERT_TRUE(workers.start([&](std::stop_token stop) {
            waitForStop(stop);
            ended = true;
        }));
    }
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace quillora
