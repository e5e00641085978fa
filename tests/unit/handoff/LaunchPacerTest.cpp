#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "handoff/LaunchPacer.h"
#include "platform/MainQueue.h"
#include "support/TestPlatform.h"

namespace quillora {
namespace {

class LaunchPacerTest : public ::testing::Test {
protected:
    std::function<void()> record(const std::string& name) {
        return [this, name] { order.push_back(name); };
    }
    test::TestPlatform platform;
    LaunchPacer pacer;
    std::vector<std::string> order;
};

// The first launch goes at once; a burst behind it goes one per turn, with the main loop's other
// work (a click, an Activate call) in between, and in the order asked.
TEST_F(LaunchPacerTest, ABurstGoesOnePerTurnInOrderWithOtherWorkBetween) {
    pacer.run(record("a"));
    EXPECT_EQ(order, std::vector<std::string>{"a"});
    pacer.run(record("b"));
    pacer.run(record("c"));
    MainQueue::main().async(record("other"));
    EXPECT_EQ(pacer.waiting(), 2u);

    platform.queue.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "other", "c"}));
    EXPECT_EQ(pacer.waiting(), 0u);
}

// Once a burst is worked off, the next hand-off goes at once again.
TEST_F(LaunchPacerTest, AfterTheBurstTheNextLaunchGoesAtOnce) {
    pacer.run(record("a"));
    pacer.run(record("b"));
    platform.queue.runPending();
    pacer.run(record("c"));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

// Nothing left waiting runs once the pacer is gone.
TEST_F(LaunchPacerTest, WaitingLaunchesEndWithThePacer) {
    auto own = std::make_unique<LaunchPacer>();
    own->run(record("a"));
    own->run(record("b"));
    own.reset();
    platform.queue.runPending();
    EXPECT_EQ(order, std::vector<std::string>{"a"});
}

} // namespace
} // namespace quillora
