#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "platform/linux/gtk/webkit/WebKitSandbox.h"
#include "support/Eventually.h"
#include "support/FileHelpers.h"
#include "support/RecordingLog.h"
#include "support/TemporaryFolder.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

class WebKitSandbox : public ::testing::Test {
protected:
    // A stand-in for bubblewrap that records its arguments and answers with `status`.
    fs::path standIn(int status) {
        return temporary.script("bwrap", "printf '%s\\n' \"$@\" > '" + (folder / "args").string() + "'\nexit " +
                                             std::to_string(status));
    }

    test::TemporaryFolder temporary;
    fs::path folder = temporary.path();
};

TEST_F(WebKitSandbox, UsedOnlyWhereBubblewrapCanSetUpItsNamespaces) {
    EXPECT_TRUE(bubblewrapWorks(standIn(0)));
    std::string all = test::readFile(folder / "args");
    EXPECT_NE(all.find("--unshare-pid"), std::string::npos);
    EXPECT_NE(all.find("--ro-bind\n/\n/\n"), std::string::npos);

    // A chroot or container where / cannot be remounted makes bubblewrap fail; running without the
    // sandbox is worth a warning.
    test::RecordingLog log;
    EXPECT_FALSE(bubblewrapWorks(standIn(1)));
    EXPECT_TRUE(log.has(LogLevel::warning, "web", "exited with 1"));
    EXPECT_FALSE(bubblewrapWorks(folder / "missing"));
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.has(LogLevel::warning, "web", "run without it"));
}

TEST_F(WebKitSandbox, BackgroundCheckGivesTheSameAnswerAndKeepsIt) {
    struct Case {
        int status;
        bool works;
    };
    for (const Case& each : {Case{0, true}, Case{1, false}}) {
        SandboxCheck check(standIn(each.status));
        EXPECT_EQ(check.works(), each.works) << "status " << each.status;
        fs::remove(folder / "args");
        // Asked again, it answers from memory rather than starting bubblewrap a second time.
        EXPECT_EQ(check.works(), each.works);
        EXPECT_FALSE(fs::exists(folder / "args"));
    }
    SandboxCheck missing(folder / "missing");
    EXPECT_FALSE(missing.works());
}

TEST_F(WebKitSandbox, BackgroundCheckRunsBeforeItsAnswerIsAskedFor) {
    // This bubblewrap says it has started, then waits until the test lets it go: the caller is not
    // held while it runs, and the answer waits for it.
    fs::path started = folder / "started";
    fs::path go = folder / "go";
    fs::path slow = temporary.script("bwrap", "touch '" + started.string() + "'\nwhile [ ! -e '" + go.string() +
                                                  "' ]; do sleep 0.01; done\nexit 0");
    SandboxCheck check(slow);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started); }));
    test::writeFile(go, "");
    EXPECT_TRUE(check.works());
}

TEST_F(WebKitSandbox, AWorkingSandboxIsRememberedUntilBubblewrapOrTheSystemChanges) {
    fs::path cache = folder / "cache" / "sandbox-check";
    fs::path bwrap = standIn(0);
    auto checkRuns = [&](const fs::path& program) {
        fs::remove(folder / "args");
        SandboxCheck check(program, cache);
        bool works = check.works();
        return std::pair{works, fs::exists(folder / "args")};
    };
    EXPECT_EQ(checkRuns(bwrap), std::pair(true, true)) << "the first launch checks";
    EXPECT_EQ(checkRuns(bwrap), std::pair(true, false)) << "the next one remembers";

    // Whatever changes bubblewrap makes the check run again, once.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes{
        {"updated in place, same size", [&] {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
             utimensat(AT_FDCWD, bwrap.c_str(), times, 0);
         }},
        {"replaced by another file", [&] {
             fs::path fresh = folder / "bwrap.new";
             fs::copy_file(bwrap, fresh);
             fs::rename(fresh, bwrap);
         }},
        {"rewritten with another size", [&] {
             std::ofstream(bwrap, std::ios::app) << "# a newer release\n";
         }},
    };
    for (const auto& change : changes) {
        change.apply();
        EXPECT_EQ(checkRuns(bwrap), std::pair(true, true)) << change.what;
        EXPECT_EQ(checkRuns(bwrap), std::pair(true, false)) << change.what;
    }

    // A failure is never remembered, and bubblewrap gone is no sandbox even with a kept answer.
    bwrap = standIn(1);
    EXPECT_EQ(checkRuns(bwrap), std::pair(false, true));
    EXPECT_EQ(checkRuns(bwrap), std::pair(false, true));
    bwrap = standIn(0);
    EXPECT_EQ(checkRuns(bwrap), std::pair(true, true));
    fs::remove(bwrap);
    EXPECT_FALSE(SandboxCheck(bwrap, cache).works());
}

} // namespace
} // namespace quillora
