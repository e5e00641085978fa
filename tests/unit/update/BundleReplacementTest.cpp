#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "StageTestSupport.h"
#include "update/BundleReplacement.h"
#include "update/Updater.h"

namespace quillora::test::stage {
namespace {

using Step = BundleReplacement::Step;

// One check: what the bundle on disk says then, whether the copy is idle, and what the check does.
struct Check {
    std::optional<std::string> onDisk;
    bool idle;
    Step expected;
};

struct Case {
    const char* name;
    std::vector<Check> checks;
    int restarts;
};

TEST(BundleReplacement, RestartsOnceIntoASettledNewVersionWhenIdle) {
    const std::optional<std::string> none;
    const Case cases[] = {
        {"the running version stays", {{"1.0.0", true, Step::unchanged}, {"1.0.0", true, Step::unchanged}}, 0},
        {"a new version, seen twice, while idle",
         {{"2.0.0", true, Step::settling}, {"2.0.0", true, Step::restarting}, {"2.0.0", true, Step::restarted}}, 1},
        {"busy at first: waits, then restarts once idle",
         {{"2.0.0", false, Step::settling}, {"2.0.0", false, Step::waitingUntilIdle},
          {"2.0.0", false, Step::waitingUntilIdle}, {"2.0.0", true, Step::restarting}}, 1},
        {"still being unpacked: no version on disk is no new version",
         {{none, true, Step::unchanged}, {none, true, Step::unchanged}, {"2.0.0", true, Step::settling},
          {"2.0.0", true, Step::restarting}}, 1},
        {"unpacked in steps: only a version read twice in a row counts",
         {{"2.0.0", true, Step::settling}, {none, true, Step::unchanged}, {"2.0.0", true, Step::settling},
          {"2.0.1", true, Step::settling}, {"2.0.1", true, Step::restarting}}, 1},
        {"replaced and put back before it settled",
         {{"2.0.0", true, Step::settling}, {"1.0.0", true, Step::unchanged}, {"1.0.0", true, Step::unchanged}}, 0},
        {"an older version is another version too",
         {{"0.9.0", true, Step::settling}, {"0.9.0", true, Step::restarting}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t at = 0;
        int restarts = 0;
        BundleReplacement watch("1.0.0", {[&] { return c.checks[at].onDisk; }, [&] { return c.checks[at].idle; },
                                          [&] { ++restarts; }});
        for (at = 0; at < c.checks.size(); ++at) EXPECT_EQ(watch.check(), c.checks[at].expected) << "check " << at;
        EXPECT_EQ(restarts, c.restarts);
    }
}

// The prompts name the version that runs; the checks compare with the one on disk.
TEST(BundleReplacement, RunningVersionIsTheLaunchedOneWhileTheDiskHasAnother) {
    TemporaryFolder temp;
    fs::path app = temp.path() / "Quillora.app";
    writeFile(app / "Contents/Info.plist", infoPlist("1.0.0", "0"));
    MainBundle bundle(app);
    Updater::noteRunning();
    writeFile(app / "Contents/Info.plist", infoPlist("2.0.0", "3"));
    EXPECT_EQ(Updater::running(), "1.0.0");
    EXPECT_EQ(Updater::current(), "2.0.0+3");
    EXPECT_EQ(Updater::versionOnDisk(), "2.0.0+3");
    writeFile(app / "Contents/Info.plist", "<plist version=\"1.0\"><dict></dict></plist>");
    EXPECT_EQ(Updater::versionOnDisk(), std::nullopt);

    // Another main bundle (as in tests) is read from its own Info.plist.
    fs::path other = temp.path() / "Other.app";
    writeFile(other / "Contents/Info.plist", infoPlist("3.1.0", "0"));
    MainBundle otherBundle(other);
    EXPECT_EQ(Updater::running(), "3.1.0");
}

} // namespace
} // namespace quillora::test::stage
