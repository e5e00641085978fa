// The test support's script server ends with the test that started it: a leftover would hold the
// server's port and outlive the run.
#include <gtest/gtest.h>
#include <memory>
#include "platform/Task.h"
#include "support/Eventually.h"
#include "support/ServerFixtures.h"
#include "support/TemporaryFolder.h"

namespace quillora {
namespace {

TEST(ScriptServerBundle, EndsWithTheTestWhetherOrNotTheScriptRecordedItsId) {
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "id recorded" : "ended while starting");
        test::TemporaryFolder folder;
        std::filesystem::path executable;
        std::shared_ptr<Task> task;
        {
            test::ScriptServerBundle bundle(folder.path());
            executable = bundle.executable;
            task = Task::launch({.executable = bundle.executable, .discardOutput = true});
            // Recorded: the script and its waiting subshell both run.
            if (recorded) {
                ASSERT_TRUE(test::eventually([&] { return bundle.pid() && bundle.running().size() == 2; }));
            }
        }
        EXPECT_TRUE(test::processesRunning(executable).empty());
        // A script still on its way in when the test ended stops at once instead of waiting forever.
        EXPECT_TRUE(test::eventually([&] { return !task->isRunning(); }, 10));
        EXPECT_TRUE(test::processesRunning(executable).empty());
    }
}

} // namespace
} // namespace quillora
