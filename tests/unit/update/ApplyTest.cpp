#include <gtest/gtest.h>
#include <sys/wait.h>
#include "ApplyTestSupport.h"
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "texts/Texts.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::test::apply {
namespace {

// A failure text that breaks any unquoted or eval'd use.
const std::string failedText = "It's \"broken\" $HOME `id` & <b>";

// Holds the paths and launch steps shared by the script tests. Each test must call install first,
// because `app` has no value until then and the scripts do not exist.
class ApplyScripts : public ::testing::Test {
protected:
    // The installed bundle lives in `folder` below the temporary root.
    void install(const std::string& folder = "Apps") {
        app = temp.path() / folder / "Quillora.app";
        makeBundle(app, "A");
        makeBundle(staged, "B");
        makeStandIns(standIns);
        writeFile(swap, std::string(Updater::swapScript));
        writeFile(applyFile, std::string(Updater::applyScript));
    }

    Environment environment(const std::vector<fs::path>& firstOnPath = {}) {
        std::string path;
        for (const fs::path& folder : firstOnPath) path += folder.string() + ":";
        path += standIns.string() + ":/usr/bin:/bin";
        Environment result = withVariable(currentEnvironment(), "PATH", path);
        // Added before the fixed log paths below, so an extra variable cannot redirect one of the
        // logs.
        for (const auto& [name, value] : extraVariables) result = withVariable(result, name, value);
        result = withVariable(result, "QUILLORA_TEST_STARTS", starts.string());
        result = withVariable(result, "QUILLORA_TEST_SLEEPS", sleeps.string());
        result = withVariable(result, "QUILLORA_TEST_ZENITY", zenity.string());
        return withVariable(result, "QUILLORA_TEST_NOTIFY", notify.string());
    }

    // Starts the script without waiting, so a test can act while it runs. The positional arguments
    // are the swap script, the installed bundle, the staged bundle, the process to wait for, the
    // mode and the failure text; their order is what the script relies on.
    std::shared_ptr<Task> launchApply(pid_t pid, const std::vector<fs::path>& firstOnPath = {}) {
        return Task::launch({.executable = "/bin/sh",
                             .arguments = {applyFile.string(), swap.string(), app.string(), staged.string(),
                                           std::to_string(pid), "user", failedText},
                             .environment = environment(firstOnPath),
                             .newSession = true});
    }

    // Gives the script's exit status, or -1 when a signal ended it, so that a killed script cannot
    // pass for one that returned 0.
    int runApply(pid_t pid, const std::vector<fs::path>& firstOnPath = {}) {
        int status = launchApply(pid, firstOnPath)->waitUntilExit();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The application is started in the background; wait for its record.
    std::vector<std::string> started() {
        // The result of the wait is ignored on purpose of the comparison: on a timeout the list is
        // empty and the caller's check fails.
        eventually([&] { return !readLines(starts).empty(); });
        return readLines(starts);
    }

    // Must stay the first member: the paths below are built from it during initialisation, which
    // follows the order of declaration.
    TemporaryFolder temp;
    fs::path app;
    // The folder name has a space, so each test also covers quoting of the staged path.
    fs::path staged = temp.path() / "update" / "new folder" / "Quillora.app";
    fs::path swap = temp.path() / "update" / "swap.sh";
    fs::path applyFile = temp.path() / "update" / "apply.sh";
    fs::path standIns = temp.path() / "bin";
    fs::path starts = temp.path() / "starts.log";
    fs::path sleeps = temp.path() / "sleeps.log";
    fs::path zenity = temp.path() / "zenity.log";
    fs::path notify = temp.path() / "notify.log";
    std::vector<std::pair<std::string, std::string>> extraVariables;
};

class SwapPaths : public ApplyScripts, public ::testing::WithParamInterface<std::string> {};

TEST_P(SwapPaths, InstallsTheStagedBundleRemovesTheParkedOneAndStartsTheNewVersion) {
    install(GetParam());
    // Taken before the run, because a swap moves or removes the staged bundle.
    const std::string expected = snapshot(staged);
    // Left over from an interrupted swap.
    writeFile(app.string() + ".old/Contents/stale", "stale");

    EXPECT_EQ(runApply(endedProcess()), 0);

    // Checked first because it waits for the new version's start; the file checks after it then
    // see the finished swap.
    EXPECT_EQ(started(), std::vector<std::string>{"B"});
    EXPECT_EQ(snapshot(app), expected);
    EXPECT_FALSE(fs::exists(app.string() + ".old"));
    EXPECT_FALSE(fs::exists(zenity));
    EXPECT_FALSE(fs::exists(notify));
}

INSTANTIATE_TEST_SUITE_P(Folders, SwapPaths,
                         ::testing::Values("Apps", "My Apps/Dr. O'Neil \"Praxis\" $HOME `id`"));

// cp fails part-way (the copy is removed, the old bundle comes back) or mv fails (nothing moved).
class FailingTool : public ApplyScripts, public ::testing::WithParamInterface<std::string> {};

TEST_P(FailingTool, RestoresTheOldBundleShowsTheFailureAndStartsTheOldVersion) {
    // The quote in the folder name puts the restoring path through the same quoting test as the
    // swap.
    install("Apps with 'quote'");
    const std::string before = snapshot(app);
    fs::path broken = temp.path() / "broken";
    makeFailingTool(broken, GetParam());

    // The script ends with 0 although the swap failed: it has handled the failure by restoring,
    // warning and starting the old version.
    EXPECT_EQ(runApply(endedProcess(), {broken}), 0);

    EXPECT_EQ(started(), std::vector<std::string>{"A"});
    EXPECT_EQ(snapshot(app), before);
    EXPECT_FALSE(fs::exists(app.string() + ".old"));
    // One logged line per argument, so the failure text must arrive as a single argument with its
    // quotes, dollar sign and backticks unchanged.
    EXPECT_EQ(readLines(zenity),
              (std::vector<std::string>{"--warning", "--no-markup", "--title", "Quillora", "--text", failedText}));
    EXPECT_FALSE(fs::exists(notify));
}

INSTANTIATE_TEST_SUITE_P(Tools, FailingTool, ::testing::Values("cp", "mv"));

// zenity's status: 0 OK, 1 closed, 127 not installed, 255 no display. Only the last two need
// the notification instead.
class AlertFallback : public ApplyScripts, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(AlertFallback, NotifiesOnlyWhenTheWarningCouldNotBeShown) {
    install();
    auto [zenityStatus, notifies] = GetParam();
    extraVariables.emplace_back("QUILLORA_TEST_ZENITY_STATUS", std::to_string(zenityStatus));
    fs::path broken = temp.path() / "broken";
    // A failing cp is the means to reach the warning, as a successful swap shows none.
    makeFailingTool(broken, "cp");

    runApply(endedProcess(), {broken});

    EXPECT_EQ(started(), std::vector<std::string>{"A"});
    if (notifies)
        EXPECT_EQ(readLines(notify), (std::vector<std::string>{"Quillora", failedText}));
    else
        EXPECT_FALSE(fs::exists(notify));
}

INSTANTIATE_TEST_SUITE_P(Statuses, AlertFallback,
                         ::testing::Values(std::pair{0, false}, std::pair{1, false}, std::pair{127, true},
                                           std::pair{255, true}));

TEST_F(ApplyScripts, AnApplicationThatHasAlreadyExitedCostsNoWaiting) {
    install();
    runApply(endedProcess());
    // Waits for the application's start, by which point the script has passed its sleeps and the
    // log is complete.
    started();
    // The one sleep is the pause after stopping the server.
    EXPECT_EQ(readLines(sleeps), std::vector<std::string>{"0.5"});
}

TEST_F(ApplyScripts, WaitsForTheApplicationToExitBeforeSwapping) {
    install();
    extraVariables.emplace_back("QUILLORA_TEST_REAL_SLEEP", "1");
    const std::string before = snapshot(app);
    auto application = Task::launch({.executable = "/bin/sleep", .arguments = {"300"}});
    auto script = launchApply(application->processIdentifier());

    // Three logged sleeps show that the script is in its waiting loop: a run without waiting logs
    // just one.
    ASSERT_TRUE(eventually([&] { return readLines(sleeps).size() >= 3; }));
    EXPECT_EQ(snapshot(app), before);
    EXPECT_TRUE(script->isRunning());

    // Ending the process is what releases the script; only after that may the bundle change and
    // "B" start.
    application->terminate();
    script->waitUntilExit();
    EXPECT_EQ(started(), std::vector<std::string>{"B"});
}

TEST_F(ApplyScripts, StopsOnlyTheServerRunningFromTheOldBundle) {
    install();
    fs::path server = app / "Contents/Resources/quillora-server";
    // A copy of sleep gives a real executable at the server's path, so that /proc/<pid>/exe names
    // this file. A shell script would show the shell there instead.
    fs::copy_file("/bin/sleep", server);
    // Its path holds the server's path, so a command-line pattern would match it.
    fs::path lookalike = app.string() + "/Contents/Resources/quillora-server.previous";
    fs::copy_file("/bin/sleep", lookalike);
    auto oldServer = Task::launch({.executable = server, .arguments = {"300"}});
    auto otherServer = Task::launch({.executable = lookalike, .arguments = {"300"}});
    // This shell merely carries the server's path as an argument. Its trap kills the background
    // sleep on TERM, so no sleep of 300 seconds is left behind after the test.
    auto mentionsServer = Task::launch({.executable = "/bin/sh", .arguments = {"-c", "trap 'kill $!; exit 0' TERM; /bin/sleep 300 & wait", server.string()}});
    // Until the new process has executed its program, its exe link still names another file.
    // Running the script earlier could miss the server.
    eventually([&] { return fs::read_symlink("/proc/" + std::to_string(oldServer->processIdentifier()) + "/exe") == server; });

    runApply(endedProcess());

    EXPECT_TRUE(eventually([&] { return !oldServer->isRunning(); }));
    EXPECT_TRUE(otherServer->isRunning());
    EXPECT_TRUE(mentionsServer->isRunning());
    otherServer->terminate();
    mentionsServer->terminate();
    otherServer->waitUntilExit();
    mentionsServer->waitUntilExit();
}

// startApply itself: the scripts land in the update folder and run with the application's arguments.
class StartApply : public ApplyScripts {
protected:
    // Keeps the old values before changing the environment of the whole test process; the cache
    // folder is moved so that startApply writes below the temporary root.
    void SetUp() override {
        savedCache = getenvOr("XDG_CACHE_HOME");
        savedPath = getenvOr("PATH");
        setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_CACHE_HOME", savedCache);
        restore("PATH", savedPath);
    }
    // An unset variable gives nullopt and an empty one an empty string, so restore can tell
    // whether to unset or to set.
    static std::optional<std::string> getenvOr(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    std::optional<std::string> savedCache, savedPath;
};

TEST_F(StartApply, WritesBothScriptsAndRunsThemWithTheRolledBackText) {
    install();
    fs::path broken = temp.path() / "broken";
    makeFailingTool(broken, "cp");
    // The script inherits the application's environment.
    setenv("PATH", (broken.string() + ":" + standIns.string() + ":/usr/bin:/bin").c_str(), 1);
    // Set in this process because startApply takes no environment; the script gets them by
    // inheritance.
    for (const auto& [name, file] : {std::pair{"QUILLORA_TEST_STARTS", starts}, std::pair{"QUILLORA_TEST_SLEEPS", sleeps},
                                     std::pair{"QUILLORA_TEST_ZENITY", zenity}})
        setenv(name, file.c_str(), 1);

    Updater::startApply(staged, app, endedProcess());

    EXPECT_EQ(readFile(Updater::updateRoot() / "apply.sh"), Updater::applyScript);
    EXPECT_EQ(readFile(Updater::updateRoot() / "swap.sh"), Updater::swapScript);
    EXPECT_EQ(started(), std::vector<std::string>{"A"});
    // Stops here unless all six arguments were logged, since back() on an empty list would be
    // undefined.
    ASSERT_EQ(readLines(zenity).size(), 6u);
    EXPECT_EQ(readLines(zenity).back(), Texts::get("update.rolledBack"));
    // TearDown restores just the cache folder and PATH, so these have to be removed here or later
    // tests would inherit them.
    unsetenv("QUILLORA_TEST_STARTS");
    unsetenv("QUILLORA_TEST_SLEEPS");
    unsetenv("QUILLORA_TEST_ZENITY");
}

TEST_F(StartApply, RaisesThePlatformErrorWhenTheScriptsCannotBeWritten) {
    install();
    // The caches folder is a file, so the update folder cannot exist.
    writeFile(temp.path() / "cache", "not a folder");
    const std::string before = snapshot(app);
    // The bundle snapshots around this call show that a failure to write the scripts leaves the
    // installed version as it was.
    EXPECT_THROW(Updater::startApply(staged, app, endedProcess()), PlatformError);
    EXPECT_EQ(snapshot(app), before);
}

TEST_F(StartApply, CleanUpRemovesTheUpdateFolderAndIgnoresAMissingOne) {
    writeFile(Updater::updateRoot() / "1.2.3/Quillora.app/Contents/x", "x");
    writeFile(Updater::updateRoot() / "apply.sh", "x");
    Updater::cleanUp();
    EXPECT_FALSE(fs::exists(Updater::updateRoot()));
    // The folder is already gone at this point, so the second call covers the missing case.
    EXPECT_NO_THROW(Updater::cleanUp());
}

// A staged Debian package goes to root's package program, which pkexec would run as root: when
// others than root can change it, it is refused before any script is written or started.
TEST_F(StartApply, RefusesAPackageWhenThePackageProgramIsNotRootsAlone) {
    install();
    // Root's own file otherwise; that its group can write it is enough to refuse.
    fs::path program = app / "Contents/Resources/quillora-dpkg-update";
    writeFile(program, "#!/bin/sh\nexit 0\n", 0755);
    // Adds the group's write bit to 0755, which is the one permission that differs from a
    // protected program.
    fs::permissions(program, fs::perms(0775));
    fs::path deb = temp.path() / "quillora_2.0.0_amd64.deb";
    writeFile(deb, "package");
    const std::string before = snapshot(app);
    // Written as try and catch instead of EXPECT_THROW because the message is compared as well;
    // returning normally counts as a failure.
    try {
        Updater::startApply(deb, app, endedProcess());
        ADD_FAILURE() << "a package was handed to an unprotected program";
    } catch (const UpdateError& refusal) {
        EXPECT_EQ(std::string(refusal.what()), Texts::get("error.unprotected"));
    }
    // No apply.sh means that the refusal came before the first write, not after a script had been
    // prepared.
    EXPECT_FALSE(fs::exists(Updater::updateRoot() / "apply.sh"));
    EXPECT_EQ(snapshot(app), before);
}

TEST(ApplyMode, NoAdministratorForAWritableCopyThatDpkgDoesNotKnow) {
    TemporaryFolder temp;
    fs::create_directories(temp.path() / "Quillora.app/Contents/MacOS");
    EXPECT_FALSE(Updater::needsAdministrator(temp.path() / "Quillora.app"));
}

// The mode is returned as the word the apply script takes as its fifth argument.
TEST(ApplyMode, UserWhenTheFolderAndTheBundleAreWritable) {
    TemporaryFolder temp;
    fs::create_directories(temp.path() / "Quillora.app");
    EXPECT_EQ(Updater::applyMode(temp.path() / "Quillora.app"), "user");
}

} // namespace
} // namespace quillora::test::apply
