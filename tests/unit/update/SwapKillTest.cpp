// The swap killed at each of its steps, with a logout's kill of the whole session or a kill of the
// swap script alone: a whole bundle (byte for byte the old or the new one) is always installed, the
// user is warned exactly when the old one stays, and the next try finishes the update.
#include <gtest/gtest.h>
#include <signal.h>
#include <algorithm>
#include <cctype>
#include <sys/wait.h>
#include "ApplyTestSupport.h"
#include "platform/Bundle.h"
#include "update/Updater.h"

namespace quillora::test::apply {
namespace {

const fs::path exchangeTool = fs::path(QUILLORA_BUNDLE_DIR) / "Contents/Resources/quillora-exchange";

// Stands in for cp, diff, mv, rm and the bundle's exchange tool: counts its calls and, at the call
// that $QUILLORA_TEST_PAUSE names ("cp 1 before", "cp 1 during", "mv 2 after"), records the pids of
// the swap script and of itself and then waits, so that a test can kill at that very moment. A copy
// paused "during" has written only the Info.plist.
const char* const pausingTool = R"(#!/bin/sh
name=${0##*/}
count="$QUILLORA_TEST_STEPS/count.$name"
n=$(( $(cat "$count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$count"
case $name in
  quillora-exchange) real=$QUILLORA_TEST_EXCHANGE ;;
  *) real=/usr/bin/$name ;;
esac
pause() { echo "$PPID $$" > "$QUILLORA_TEST_STEPS/reached.tmp"; /usr/bin/mv "$QUILLORA_TEST_STEPS/reached.tmp" "$QUILLORA_TEST_STEPS/reached"; exec /usr/bin/sleep 1000; }
[ "$QUILLORA_TEST_PAUSE" = "$name $n before" ] && pause
if [ "$QUILLORA_TEST_PAUSE" = "$name $n during" ]; then
  for first; do break; done
  for last; do :; done
  /usr/bin/mkdir -p "$last/Contents" && /usr/bin/cp "$first/Contents/Info.plist" "$last/Contents/"
  pause
fi
"$real" "$@"
status=$?
[ "$QUILLORA_TEST_PAUSE" = "$name $n after" ] && pause
exit $status
)";

struct KillPoint {
    const char* pause;
    bool exchange;      // the installed bundle carries the exchange tool
    bool swapOnly;      // only the swap script is killed; the apply script goes on
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.pause << (point.exchange ? ", exchange" : ", renames") << (point.swapOnly ? ", swap script only" : ", session");
}

class SwapKill : public ::testing::TestWithParam<KillPoint> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(exchangeTool)) << "build quillora-exchange first";
        makeBundle(app, "A");
        makeBundle(staged, "B");
        makeStandIns(standIns);
        for (const char* tool : {"cp", "diff", "mv", "rm"}) writeFile(pausing / tool, pausingTool, 0755);
        if (GetParam().exchange) writeFile(app / "Contents/Resources/quillora-exchange", pausingTool, 0755);
        writeFile(swap, std::string(Updater::swapScript));
        writeFile(applyFile, std::string(Updater::applyScript));
        oldBundle = snapshot(app);
        newBundle = snapshot(staged);
    }

    std::shared_ptr<Task> launchApply(const std::string& pause, const fs::path& steps) {
        fs::create_directories(steps);
        Environment environment = withVariable(currentEnvironment(), "PATH",
                                               pausing.string() + ":" + standIns.string() + ":/usr/bin:/bin");
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"QUILLORA_TEST_PAUSE", pause},
                 {"QUILLORA_TEST_STEPS", steps.string()},
                 {"QUILLORA_TEST_EXCHANGE", exchangeTool.string()},
                 {"QUILLORA_TEST_STARTS", starts.string()},
                 {"QUILLORA_TEST_SLEEPS", (temp.path() / "sleeps.log").string()},
                 {"QUILLORA_TEST_ZENITY", zenity.string()},
                 {"QUILLORA_TEST_NOTIFY", (temp.path() / "notify.log").string()}})
            environment = withVariable(environment, name, value);
        return Task::launch({.executable = "/bin/sh",
                             .arguments = {applyFile.string(), swap.string(), app.string(), staged.string(),
                                           std::to_string(endedProcess()), "user", "The previous version stays."},
                             .environment = environment,
                             .newSession = true});
    }

    // What lies beside the installed bundle: the parked bundle and temporary copies.
    std::vector<std::string> siblings() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(app.parent_path()))
            if (entry.path() != app) names.push_back(entry.path().filename().string());
        return names;
    }

    TemporaryFolder temp;
    fs::path app = temp.path() / "Apps dir" / "Quillora.app";
    fs::path staged = temp.path() / "update" / "9.0.0" / "Quillora.app";
    fs::path swap = temp.path() / "update" / "swap.sh";
    fs::path applyFile = temp.path() / "update" / "apply.sh";
    fs::path standIns = temp.path() / "bin";
    fs::path pausing = temp.path() / "pausing";
    fs::path starts = temp.path() / "starts.log";
    fs::path zenity = temp.path() / "zenity.log";
    std::string oldBundle, newBundle;
};

TEST_P(SwapKill, AWholeBundleIsAlwaysInstalledAndTheNextTryFinishes) {
    const KillPoint point = GetParam();
    fs::path steps = temp.path() / "steps";
    auto apply = launchApply(point.pause, steps);
    ASSERT_TRUE(eventually([&] { return fs::exists(steps / "reached"); })) << "never reached " << point.pause;
    pid_t swapScript = 0, paused = 0;
    std::istringstream(readFile(steps / "reached")) >> swapScript >> paused;

    if (!point.swapOnly) {
        // A logout or a power cut: the apply script, the swap script and the tool at once.
        kill(-apply->processIdentifier(), SIGKILL);
        apply->waitUntilExit();
        if (fs::exists(app)) {
            std::string installed = snapshot(app);
            EXPECT_TRUE(installed == oldBundle || installed == newBundle) << installed;
        } else {
            // Only the two renames without the exchange tool leave this gap, with the old bundle parked whole.
            EXPECT_FALSE(point.exchange);
            EXPECT_EQ(snapshot(app.string() + ".old"), oldBundle);
        }
    } else {
        kill(swapScript, SIGKILL);
        kill(paused, SIGKILL);
        apply->waitUntilExit();
        ASSERT_TRUE(eventually([&] { return !readLines(starts).empty(); }));
        std::string installed = snapshot(app);
        ASSERT_TRUE(installed == oldBundle || installed == newBundle) << installed;
        bool kept = installed == oldBundle;
        // The warning that the previous version stays appears exactly when it does.
        EXPECT_EQ(fs::exists(zenity), kept);
        EXPECT_EQ(readLines(starts), std::vector<std::string>{kept ? "A" : "B"});
    }

    // The next try: the update is installed and nothing is left beside it.
    EXPECT_EQ(launchApply("", temp.path() / "steps-again")->waitUntilExit(), 0);
    EXPECT_EQ(snapshot(app), newBundle);
    EXPECT_EQ(siblings(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SwapKill,
    ::testing::Values(
        // With the exchange tool: copy, compare, exchange, removal of the old bundle.
        KillPoint{"cp 1 before", true, false}, KillPoint{"cp 1 during", true, false},
        KillPoint{"cp 1 after", true, false}, KillPoint{"diff 1 after", true, false},
        KillPoint{"quillora-exchange 1 before", true, false}, KillPoint{"quillora-exchange 1 after", true, false},
        KillPoint{"rm 1 before", true, false},
        // Without it: the old bundle is parked, the copy moved in, the parked one discarded.
        KillPoint{"cp 1 during", false, false}, KillPoint{"diff 1 after", false, false},
        KillPoint{"mv 1 after", false, false}, KillPoint{"mv 2 after", false, false},
        KillPoint{"mv 3 after", false, false}, KillPoint{"rm 1 before", false, false},
        // The swap script alone, before and after the new bundle is in place, and in the renames' gap.
        KillPoint{"diff 1 after", true, true}, KillPoint{"quillora-exchange 1 after", true, true},
        KillPoint{"mv 1 after", false, true}, KillPoint{"mv 2 after", false, true}),
    [](const ::testing::TestParamInfo<KillPoint>& test) {
        std::string name = std::string(test.param.pause) + (test.param.exchange ? " exchange" : " renames") +
                           (test.param.swapOnly ? " swapOnly" : " session");
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The launch after an interrupted swap removes what it left beside the running bundle, and only that.
TEST(LaunchCleanUp, RemovesTheParkedBundleAndCutShortCopiesBesideTheRunningOne) {
    TemporaryFolder temp;
    fs::path app = temp.path() / "Apps" / "Quillora.app";
    makeBundle(app, "B");
    for (const char* left : {"Quillora.app.old", "Quillora.app.new.x1Y2z3", "Quillora.app.trash.a1B2c3"})
        writeFile(temp.path() / "Apps" / left / "Contents/Info.plist", "x");
    for (const char* other : {"Quillora.app.older", "Other.app.old", "Quillora.app.notes"})
        writeFile(temp.path() / "Apps" / other, "kept");
    const std::string before = snapshot(app);
    Bundle::setMainForTesting(app);
    Updater::cleanUp();
    Bundle::setMainForTesting(std::nullopt);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path() / "Apps")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Other.app.old", "Quillora.app", "Quillora.app.notes", "Quillora.app.older"}));
    EXPECT_EQ(snapshot(app), before);
}

} // namespace
} // namespace quillora::test::apply
