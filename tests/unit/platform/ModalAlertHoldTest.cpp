#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include "platform/Alert.h"
#include "platform/MainQueue.h"
#include "support/TestPlatform.h"

namespace quillora::test {
namespace {

// What waits on the main queue while an alert is up: each way of posting work.
struct Waiting {
    std::string name;
    std::function<std::shared_ptr<void>(std::function<void()>)> post;  // returns what must stay alive
};

void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }

class ModalAlertHoldTest : public ::testing::TestWithParam<Waiting> {};

// The desktop alert holds the main queue back; the test backend must do the same, or a test could
// let a second prompt or a second staging start inside the first.
TEST_P(ModalAlertHoldTest, NothingRunsUntilTheAlertIsAnswered) {
    TestPlatform platform;
    int runs = 0;
    std::shared_ptr<void> keep;
    platform.duringAlert = [&](const Alert&) {
        keep = GetParam().post([&] { ++runs; });
        // However far the clock moves and however often the queue is pumped, nothing runs.
        platform.queue.advance(120);
        platform.queue.runPending();
        EXPECT_EQ(runs, 0);
    };
    Alert alert;
    alert.messageText = "Update";
    platform.runModal(alert);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(platform.queue.isHeld());

    platform.queue.runPending();
    EXPECT_EQ(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOfPosting, ModalAlertHoldTest,
    ::testing::Values(
        Waiting{"Block", [](std::function<void()> block) -> std::shared_ptr<void> {
                    MainQueue::main().async(std::move(block));
                    return nullptr;
                }},
        Waiting{"DelayedBlock", [](std::function<void()> block) -> std::shared_ptr<void> {
                    MainQueue::main().asyncAfter(60, std::move(block));
                    return nullptr;
                }},
        Waiting{"Timer", [](std::function<void()> block) -> std::shared_ptr<void> {
                    return MainQueue::main().scheduleTimer(60, false, std::move(block));
                }}),
    [](const ::testing::TestParamInfo<Waiting>& row) { return row.param.name; });

TEST(ModalAlertHold, NestedHoldsEndWithTheLast) {
    TestPlatform platform;
    bool ran = false;
    platform.duringAlert = [&](const Alert& alert) {
        if (alert.messageText != "outer") return;
        MainQueue::main().asyncAfter(1, [&] { ran = true; });
        Alert inner;
        inner.messageText = "inner";
        platform.runModal(inner);
        platform.queue.advance(2);
        EXPECT_FALSE(ran) << "the outer alert still holds the queue";
    };
    Alert outer;
    outer.messageText = "outer";
    platform.runModal(outer);
    platform.queue.runPending();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace quillora::test
