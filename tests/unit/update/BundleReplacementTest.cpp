#include <gio/gio.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "StageTestSupport.h"
#include "platform/FileWatch.h"
#include "platform/linux/GlibMainQueue.h"
#include "support/ManualQueue.h"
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

// What a started watch does over time: the version file's changes (each a burst of two events, as
// one rename-over or write gives; a burst that finds a replacement reads once), the clock moving, and after each step how often the version was
// read, whether the copy restarted and which timers are left to wake it.
struct Moment {
    enum What { change, advance } what;
    double seconds;                     // for advance
    std::optional<std::string> onDisk;  // from this step on
    bool idle;
    int reads;
    int restarts;
    std::vector<double> timers;
};

struct ScheduleCase {
    const char* name;
    bool watchable;
    std::vector<Moment> moments;
};

struct FakeWatch : FileWatch {};

TEST(BundleReplacement, ReadsTheBundleOnlyWhenItChangedAndWhileAReplacementIsPending) {
    using M = Moment;
    const ScheduleCase cases[] = {
        {"an idle copy whose bundle stays is never woken", true,
         {{M::advance, 3600, "1.0.0", true, 0, 0, {}}}},
        {"a replacement: one read per burst, the second read an interval later restarts", true,
         {{M::advance, 100, "1.0.0", true, 0, 0, {}},
          {M::change, 0, "2.0.0", true, 1, 0, {10}},
          {M::change, 0, "2.0.0", true, 1, 0, {10}},
          {M::advance, 9, "2.0.0", true, 1, 0, {1}},
          {M::advance, 1, "2.0.0", true, 2, 1, {}},
          {M::advance, 3600, "2.0.0", true, 2, 1, {}}}},
        {"busy: checked each interval until idle, then restarts and stops", true,
         {{M::change, 0, "2.0.0", false, 1, 0, {10}},
          {M::advance, 30, "2.0.0", false, 4, 0, {10}},
          {M::advance, 10, "2.0.0", true, 5, 1, {}}}},
        {"a file written with the running version again: each event reads, nothing follows", true,
         {{M::change, 0, "1.0.0", true, 2, 0, {}},
          {M::advance, 600, "1.0.0", true, 2, 0, {}}}},
        {"replaced and put back before it settled: back to the watch", true,
         {{M::change, 0, "2.0.0", true, 1, 0, {10}},
          {M::change, 0, "1.0.0", true, 1, 0, {10}},
          {M::advance, 10, "1.0.0", true, 2, 0, {}}}},
        {"unreadable while unpacked: the next change is checked", true,
         {{M::change, 0, std::nullopt, true, 2, 0, {}},
          {M::change, 0, "2.0.0", true, 3, 0, {10}},
          {M::advance, 10, "2.0.0", true, 4, 1, {}}}},
        {"no watch here: a slow poll", false,
         {{M::advance, 59, "1.0.0", true, 0, 0, {1}},
          {M::advance, 61, "1.0.0", true, 2, 0, {60}},
          {M::advance, 60, "2.0.0", true, 3, 0, {10, 60}},
          {M::advance, 10, "2.0.0", true, 4, 1, {50}}}},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualQueue queue;
        MainQueue::install(&queue);
        std::optional<std::string> onDisk = "1.0.0";
        bool idle = true;
        int reads = 0, restarts = 0;
        std::function<void()> changed;
        auto watch = std::make_shared<BundleReplacement>(
            "1.0.0",
            BundleReplacement::Links{[&] { ++reads; return onDisk; }, [&] { return idle; }, [&] { ++restarts; },
                                     [&](std::function<void()> call) -> std::unique_ptr<FileWatch> {
                                         if (!c.watchable) return nullptr;
                                         changed = std::move(call);
                                         return std::make_unique<FakeWatch>();
                                     }},
            BundleReplacement::Schedule{10, 60});
        watch->start();
        EXPECT_EQ(watch->watching(), c.watchable);
        for (std::size_t at = 0; at < c.moments.size(); ++at) {
            const Moment& m = c.moments[at];
            SCOPED_TRACE("step " + std::to_string(at));
            onDisk = m.onDisk;
            idle = m.idle;
            if (m.what == M::change) {
                ASSERT_TRUE(changed);
                changed();
                changed();
            } else {
                queue.advance(m.seconds);
            }
            EXPECT_EQ(reads, m.reads);
            EXPECT_EQ(restarts, m.restarts);
            EXPECT_EQ(queue.delays(), m.timers);
        }
        watch.reset();
        MainQueue::install(nullptr);
    }
}

// The real watch on the real bundle: replaced as dpkg replaces a file (a new file renamed over the
// old), the copy notices without polling and restarts at the second read.
TEST(BundleReplacement, NoticesAFileRenamedOverTheBundlesVersionFile) {
    TemporaryFolder temp;
    fs::path app = temp.path() / "Quillora.app";
    writeFile(app / "Contents/Info.plist", infoPlist("1.0.0", "0"));
    MainBundle bundle(app);
    GlibMainQueue queue;
    MainQueue::install(&queue);
    int restarts = 0;
    auto watch = std::make_shared<BundleReplacement>(
        "1.0.0+0",
        BundleReplacement::Links{[] { return Updater::versionOnDisk(); }, [] { return true; }, [&] { ++restarts; },
                                 [&](std::function<void()> changed) {
                                     return watchFile(Bundle::main().infoPlistPath(), std::move(changed));
                                 }},
        BundleReplacement::Schedule{0.05, 3600});
    watch->start();
    ASSERT_TRUE(watch->watching());
    writeFile(app / "Contents/Info.plist.dpkg-new", infoPlist("2.0.0", "1"));
    fs::rename(app / "Contents/Info.plist.dpkg-new", app / "Contents/Info.plist");
    for (int i = 0; i < 500 && restarts == 0; ++i) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
    }
    EXPECT_EQ(restarts, 1);
    watch.reset();
    MainQueue::install(nullptr);
}

} // namespace
} // namespace quillora::test::stage
