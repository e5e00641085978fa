// The update prompts against the in-memory desktop, with a real manifest and package served on
// loopback, real staging and a real start of the apply script.
#include <gtest/gtest.h>
#include "support/RunningScripts.h"
#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sstream>
#include <vector>
#include "ApplyTestSupport.h"
#include "platform/Bundle.h"
#include "platform/PlatformError.h"
#include "platform/Sha256.h"
#include "support/TestPlatform.h"
#include "support/HttpTestServers.h"
#include "support/RecordingLog.h"
#include "texts/Texts.h"
#include "update/UpdateController.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::test::apply {
namespace {

// The built tool serves three purposes: it signs the test bundles, is copied into them as a
// member, and verifies the staged result.
const fs::path signingTool = fs::path(QUILLORA_BUNDLE_DIR) / "Contents/Resources/quillora-codesign";
// Buttons are numbered from alertFirstButtonReturn in display order, so adding one picks the
// second, "Später", and declines the release.
const AlertResult later{alertFirstButtonReturn + 1, ""};

// The version is pasted into the XML without escaping, so it must not contain markup characters.
void writeInfoPlist(const fs::path& app, const std::string& version) {
    writeFile(app / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "<key>CFBundleIdentifier</key><string>de.orvik.quillora</string>\n"
              "<key>CFBundleShortVersionString</key><string>" + version + "</string>\n"
              "<key>CFBundleVersion</key><string>0</string>\n</dict>\n</plist>\n");
}

// A signed bundle of the given version with the members staging requires.
void makeSignedBundle(const fs::path& app, const std::string& version, const fs::path& key) {
    // All members are written before the signing call at the end, so the tool signs the finished
    // bundle. A file changed afterwards would no longer be what was signed.
    writeInfoPlist(app, version);
    writeFile(app / "Contents/MacOS/Quillora", "#!/bin/sh\n", 0755);
    writeFile(app / "Contents/Resources/quillora-server", "#!/bin/sh\n", 0755);
    // copy_file throws if the target exists, so a bundle can be made once per path.
    fs::copy_file(signingTool, app / "Contents/Resources/quillora-codesign");
    auto signing = Task::run(signingTool, {"--sign", "--key", key.string(), app.string()});
    // Throws instead of using ASSERT, which would merely return from this helper and let the
    // caller carry on with an unsigned bundle.
    if (signing.status != 0) throw std::runtime_error(signing.output);
}

class Prompts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(signingTool)) << "build quillora-codesign first";
        saved = {{"XDG_CACHE_HOME", getenv("XDG_CACHE_HOME")}, {"ORVIK_WEBSITE_BASE", getenv("ORVIK_WEBSITE_BASE")}};
        setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), 1);
        auto keyed = Task::run("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", key.c_str()});
        ASSERT_EQ(keyed.status, 0) << keyed.output;
        makeSignedBundle(installed, "1.0.0", key);
        Bundle::setMainForTesting(installed);

        server.Get("/versions.json", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            ++manifestRequests;
            response.set_content(manifest, "application/json");
        });
        server.Get("/Quillora-2.0.0.zip", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            ++packageRequests;
            response.set_content(package, "application/zip");
        });
        closeEachConnectionAfterOneAnswer(server);
        port = server.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { server.listen_after_bind(); });
        // stop() before the accept loop runs would be lost.
        ASSERT_TRUE(eventually([&] { return server.is_running(); }));
        setenv("ORVIK_WEBSITE_BASE", base().c_str(), 1);
        delegate = std::make_shared<UpdateController>(
            platform, [this](const std::string& text) { toolTip = text; }, UrlSession::shared(),
            [this] { reported.push_back(delegate->state()); });
    }

    // Runs even if SetUp stopped at an assertion, so it copes with a thread that was never started
    // and with an empty list of saved variables.
    void TearDown() override {
        server.stop();
        // The thread must be joined before the fixture's members go away: destroying a joinable
        // std::thread ends the whole program.
        if (serving.joinable()) serving.join();
        Bundle::setMainForTesting(std::nullopt);
        for (const auto& [name, value] : saved) {
            // A variable that was set to an empty text is restored as such; one that was not set
            // is removed again.
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // The default checksum is well formed, so the release gets offered, but it does not match the
    // served package. A test that accepts such an offer ends in the checksum error.
    void offer(const std::string& version, const std::string& sha256 = std::string(64, 'a')) {
        std::lock_guard lock(mutex);
        manifest = R"({"quillora":{"macos":{"version":")" + version + R"(","url":")" + base() +
                   R"(/Quillora-2.0.0.zip","sha256":")" + sha256 + R"("}}})";
    }

    // A real release package of version 2.0.0, signed like the installed bundle.
    void offerRealPackage() {
        fs::path release = temp.path() / "release";
        makeSignedBundle(release / "Quillora.app", "2.0.0", key);
        // The folder is handed to the shell as $0, so its path needs no quoting inside the script.
        // Changing into it first makes the archive's names begin with Quillora.app, and -y stores
        // symbolic links as links.
        auto zipped = Task::run("/bin/sh", {"-c", "cd \"$0\" && zip -qry package.zip Quillora.app", release.string()});
        ASSERT_EQ(zipped.status, 0) << zipped.output;
        {
            // Held for this block alone: offer() below locks the same mutex, which is not
            // recursive, and would otherwise block forever.
            std::lock_guard lock(mutex);
            package = readFile(release / "package.zip");
        }
        offer("2.0.0", Sha256::hexOf(package));
    }

    int manifestCount() {
        std::lock_guard lock(mutex);
        return manifestRequests;
    }

    // Waits by working off the platform's queue, since the controller's results arrive there.
    // False means the limit passed first, so callers assert on the result.
    bool runUntil(const std::function<bool()>& done) { return platform.queue.runUntil(done, 30); }

    // A manual check whose alert is the next one; a wrongly alerting earlier check shows up before it.
    void manualCheckAsBarrier(size_t alertsBefore) {
        // The answer has to be queued before the check, because the alert is answered the moment
        // it is shown.
        platform.alertAnswers.push_back(later);
        delegate->checkForUpdate(true);
        // Waits for more alerts than before, not an exact count. If the earlier automatic check
        // had alerted too, the caller's exact comparison afterwards fails.
        ASSERT_TRUE(runUntil([&] { return platform.alerts.size() > alertsBefore; }));
    }

    // Declared ahead of key and installed, whose initialisers call temp.path(); members are
    // initialised in order of declaration.
    TemporaryFolder temp;
    fs::path key = temp.path() / "vendor.pem";
    fs::path installed = temp.path() / "Apps" / "Quillora.app";
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    TestPlatform platform;
    // What the status item's tool tip shows.
    std::string toolTip = "Quillora";
    std::vector<UpdateState> reported;  // what the controller reported as changed, in order
    std::shared_ptr<UpdateController> delegate;
    httplib::Server server;
    std::thread serving;
    int port = 0;
    // Guards manifest, package and the two request counters, which the server threads share with
    // the test.
    std::mutex mutex;
    std::string manifest = "{}";
    std::string package;
    int manifestRequests = 0;
    int packageRequests = 0;

private:
    // Returns a copy, because the pointer from std::getenv may become invalid once setenv changes
    // the variable. An unset variable is told apart from an empty one.
    static std::optional<std::string> getenv(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
};

// The package manager put 1.5.0 in place under the running 1.0.0: the prompts name the version that
// runs, and a release is offered only when it is newer than the one on disk.
TEST_F(Prompts, AfterTheBundleWasReplacedThePromptsNameTheRunningVersion) {
    Updater::noteRunning();
    writeInfoPlist(installed, "1.5.0");
    offer("2.0.0");
    platform.alertAnswers.push_back(later);
    delegate->checkForUpdate(false);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 1; }));
    EXPECT_EQ(platform.alerts[0].informativeText, Texts::get("update.availableText", {"1.0.0"}));

    offer("1.5.0");
    delegate->checkForUpdate(true);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 2; }));
    EXPECT_EQ(platform.alerts[1].informativeText, Texts::get("update.noneText", {"1.0.0"}));
}

TEST_F(Prompts, AutomaticChecksPromptOncePerVersionManualChecksAlways) {
    offer("2.0.0");
    platform.alertAnswers.push_back(later);
    delegate->checkForUpdate(false);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 1; }));
    EXPECT_EQ(platform.alerts[0].messageText, "Quillora 2.0.0 ist verfügbar");
    EXPECT_EQ(platform.alerts[0].informativeText, Texts::get("update.availableText", {"1.0.0"}));
    EXPECT_EQ(platform.alerts[0].buttons, (std::vector<std::string>{"Installieren", "Später"}));
    EXPECT_GE(platform.app.activations, 1);

    // The same version again: kept, not asked.
    delegate->checkForUpdate(false);
    // The count shows that the server was asked, not that the answer has been handled. The manual
    // check that follows gives a wrong prompt time to appear.
    ASSERT_TRUE(runUntil([&] { return manifestCount() == 2; }));
    manualCheckAsBarrier(1);
    // Two alerts in all: the first automatic prompt and the manual one. The second automatic check
    // for 2.0.0 stayed silent.
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].messageText, "Quillora 2.0.0 ist verfügbar");

    // The memory of having asked belongs to the version, so a different one is prompted for again
    // by an automatic check.
    offer("2.1.0");
    platform.alertAnswers.push_back(later);
    delegate->checkForUpdate(false);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 3; }));
    EXPECT_EQ(platform.alerts[2].messageText, "Quillora 2.1.0 ist verfügbar");
    EXPECT_EQ(delegate->state().update->version, "2.1.0");
    EXPECT_FALSE(delegate->state().updating);
}

TEST_F(Prompts, AFailedCheckShowsTheInstalledVersionOnlyWhenManualAndKeepsAKnownRelease) {
    offer("1.5.0");
    manualCheckAsBarrier(0);  // found and declined: kept
    ASSERT_TRUE(delegate->state().update);
    // An unreadable version counts as no update found, the same outcome as a manifest without a
    // release.
    offer("not a version");

    delegate->checkForUpdate(false);
    ASSERT_TRUE(runUntil([&] { return manifestCount() == 2; }));
    manualCheckAsBarrier(1);

    // One alert from finding 1.5.0 and one from the manual check; the failed automatic check added
    // none.
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].messageText, "Kein Update gefunden");
    EXPECT_EQ(platform.alerts[1].informativeText, "Installiert ist Version 1.0.0.");
    EXPECT_TRUE(platform.alerts[1].buttons.empty());
    // A check without a result must not clear what an earlier one found, or the menu would lose
    // the release the user put off.
    ASSERT_TRUE(delegate->state().update);
    EXPECT_EQ(delegate->state().update->version, "1.5.0");
}

TEST_F(Prompts, ManualCheckWithNoServerShowsNoUpdate) {
    // Set after the controller was built, so the test relies on the address being read when a
    // check runs. It also counts on nothing listening on port 1.
    setenv("ORVIK_WEBSITE_BASE", "http://127.0.0.1:1", 1);
    delegate->checkForUpdate(true);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 1; }));
    EXPECT_EQ(platform.alerts[0].messageText, "Kein Update gefunden");
}

TEST_F(Prompts, LaterKeepsTheReleaseAndTheMenuAsksAgainWithoutTheNetwork) {
    offer("2.0.0");
    platform.alertAnswers.push_back(later);
    // With no release known yet, the menu item starts a check and prompts with the result; once
    // one is known, it prompts straight from the stored state.
    delegate->updateMenu();
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 1; }));
    ASSERT_TRUE(delegate->state().update);

    platform.alertAnswers.push_back(later);
    delegate->updateMenu();
    // Asked at once, before any queue or network work.
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].messageText, "Quillora 2.0.0 ist verfügbar");
    // Still the single request of the first menu call: the second prompt came from the kept
    // release.
    EXPECT_EQ(manifestCount(), 1);
    EXPECT_FALSE(delegate->state().updating);
}

TEST_F(Prompts, AStagingFailureShowsItsTextAndAllowsAnotherTry) {
    offer("2.0.0");  // the package does not match the checksum
    std::function<void()> secondTrigger;
    // Triggers that wait behind the open prompt must not start a second installation.
    platform.duringAlert = [&](const Alert& alert) {
        // Skips alerts without buttons, such as the failure message, so the extra triggers are
        // queued from the install prompt.
        if (alert.buttons.empty()) return;
        platform.duringAlert = nullptr;
        platform.queue.async([&] { delegate->askToInstall(*delegate->state().update); });
        platform.queue.async([&] { delegate->checkForUpdate(true); });
    };
    // No answer is queued, and the prompt then counts as accepted, which starts staging.
    delegate->checkForUpdate(true);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 2; }));

    EXPECT_EQ(platform.alerts[1].messageText, "Update fehlgeschlagen");
    EXPECT_EQ(platform.alerts[1].informativeText, Texts::get("error.checksum"));
    EXPECT_FALSE(delegate->state().updating);
    ASSERT_TRUE(delegate->state().update);
    EXPECT_EQ(packageRequests, 1);
    // The queued manual check found an update in progress and sent no request of its own.
    EXPECT_EQ(manifestCount(), 1);
    // The application is asked to quit after successful staging; a failed one must leave it
    // running.
    EXPECT_EQ(platform.app.terminateRequests, 0);
}

TEST_F(Prompts, UpdateFailedShowsTheErrorsOwnDescription) {
    test::RecordingLog log;
    delegate->updateFailed(std::make_exception_ptr(UpdateError("Prüfsumme falsch")));
    delegate->updateFailed(std::make_exception_ptr(PlatformError("Cannot write \"/x/apply.sh\": No space left")));
    // What carries no text of its own still says something.
    UpdateError silent("");
    silent.errorDescription.reset();
    delegate->updateFailed(std::make_exception_ptr(silent));
    delegate->updateFailed(std::make_exception_ptr(42));
    ASSERT_EQ(platform.alerts.size(), 4u);
    EXPECT_EQ(platform.alerts[0].informativeText, "Prüfsumme falsch");
    // The system's English text goes to the log; the alert stays in the tables' language.
    EXPECT_EQ(platform.alerts[1].informativeText,
              "Das Update konnte nicht abgeschlossen werden. Die Einzelheiten stehen im Protokoll.");
    EXPECT_TRUE(log.has(LogLevel::warning, "update", "Cannot write \"/x/apply.sh\": No space left"));
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(platform.alerts[i].messageText, "Update fehlgeschlagen");
        EXPECT_EQ(platform.alerts[i].informativeText,
                  "Der Grund ist nicht bekannt. Bitte versuchen Sie es später noch einmal.");
    }
    EXPECT_FALSE(delegate->state().updating);
}

TEST_F(Prompts, AnAcceptedReleaseIsStagedHandedToTheApplyScriptAndTheApplicationQuits) {
    offerRealPackage();
    delegate->checkForUpdate(false);
    ASSERT_TRUE(runUntil([&] { return platform.app.terminateRequests == 1; }))
        << (platform.alerts.size() > 1 ? platform.alerts.back().informativeText : "");
    EXPECT_TRUE(delegate->state().updating);

    // The script waits for this process; look at it, then end it before it could swap anything.
    fs::path applyScript = Updater::updateRoot() / "apply.sh";
    std::vector<std::pair<pid_t, std::vector<std::string>>> running;
    eventually([&] { return !(running = test::scriptsRunning(applyScript)).empty(); }, 10);
    ASSERT_EQ(running.size(), 1u);
    for (const auto& [pid, arguments] : running) kill(pid, SIGKILL);
    EXPECT_EQ(running[0].second,
              (std::vector<std::string>{"/bin/sh", applyScript.string(), (Updater::updateRoot() / "swap.sh").string(),
                                        installed.string(), (Updater::updateRoot() / "2.0.0/Quillora.app").string(),
                                        std::to_string(getpid()), "user", Texts::get("update.rolledBack")}));
    EXPECT_EQ(Task::run(signingTool, {"--verify", "--deep", "--strict",
                                      (Updater::updateRoot() / "2.0.0/Quillora.app").string()}).status, 0);
}

TEST_F(Prompts, AReleaseThatIsNotNewerThanTheRunningCopyIsNeverOffered) {
    for (const char* version : {"1.0.0", "0.9.0"}) {
        // Calls askToInstall directly, past the manifest parser, which would already drop these
        // versions. The equal and the older version must therefore be refused by the controller
        // itself.
        delegate->askToInstall(UpdateInfo{version, Url::parse(base() + "/Quillora-2.0.0.zip").value(), std::string(64, 'a')});
    }
    EXPECT_TRUE(platform.alerts.empty());
    EXPECT_FALSE(delegate->state().updating);
}

// The limits of update transfers for one test; the real ones afterwards.
class ShortLimits {
public:
    // The initialiser list stores the current limits before the body overwrites them. The limits
    // are static and would otherwise stay short for later tests.
    ShortLimits(Updater::TransferLimits manifest, Updater::TransferLimits package)
        : manifest_(Updater::manifestLimits), package_(Updater::packageLimits) {
        Updater::manifestLimits = manifest;
        Updater::packageLimits = package;
    }
    // Runs on leaving the test body, including an early return from a failed ASSERT.
    ~ShortLimits() {
        Updater::manifestLimits = manifest_;
        Updater::packageLimits = package_;
    }

private:
    Updater::TransferLimits manifest_, package_;
};

class DownloadProgress : public Prompts, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        release = true;
        Prompts::TearDown();
    }
    std::atomic<bool> release = false;
};

// While the package downloads, the update item and the tool tip show how far it got: percent of the
// announced length, or megabytes without one. The end of staging gives the item and tip back.
TEST_P(DownloadProgress, TheMenuItemAndToolTipShowTheProgressUntilStagingEnds) {
    const bool announced = GetParam();
    // Static: a server thread may still hold them when a failed assertion ends the test early.
    static const std::string body(3000000, '\0');
    static constexpr size_t firstPart = 2500000;
    auto piece = [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= firstPart)
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        size_t end = offset < firstPart ? firstPart : body.size();
        return sink.write(body.data() + offset, std::min<size_t>(end - offset, 65536));
    };
    server.Get("/slow.zip", [piece, announced](const httplib::Request&, httplib::Response& response) {
        if (announced)
            response.set_content_provider(body.size(), "application/zip",
                                          [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
        else
            response.set_chunked_content_provider("application/zip", [piece](size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return piece(offset, sink);
            });
    });
    {
        std::lock_guard lock(mutex);
        manifest = R"({"quillora":{"macos":{"version":"2.0.0","url":")" + base() + R"(/slow.zip","sha256":")" +
                   Sha256::hexOf(body) + R"("}}})";
    }
    delegate->checkForUpdate(true);
    const std::string shown = announced ? "Update wird geladen: 83 %" : "Update wird geladen: 2 MB";
    ASSERT_TRUE(runUntil([&] { return toolTip == shown; })) << toolTip;
    EXPECT_EQ(delegate->state().updateProgress, shown);
    EXPECT_TRUE(delegate->state().updating);
    // The status menu is told of each change, so panels that read it without a click show it.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().updateProgress, shown);

    // Zeros pass the checksum but are no archive: staging fails, and the item is usable again.
    release = true;
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 2; }));
    EXPECT_EQ(platform.alerts[1].informativeText, Texts::get("error.tool", {"quillora-unzip"}));
    EXPECT_EQ(toolTip, "Quillora");
    EXPECT_FALSE(delegate->state().updateProgress);
    EXPECT_FALSE(delegate->state().updating);
    EXPECT_EQ(delegate->state().update->version, "2.0.0");
    EXPECT_FALSE(reported.back().updating);
    EXPECT_FALSE(reported.back().updateProgress);
}

// Runs the test once with an announced length and once chunked, and names the two runs
// accordingly.
INSTANTIATE_TEST_SUITE_P(Lengths, DownloadProgress, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& test) { return test.param ? "Announced" : "Chunked"; });

// Holds the package's answer back until the test lets it go (also when it ends early).
class WhileUpdating : public Prompts {
protected:
    void TearDown() override {
        release = true;
        Prompts::TearDown();
    }
    std::atomic<bool> release = false;
};

// While a release is being staged, no check runs and nothing is offered, whatever asks.
TEST_F(WhileUpdating, NothingIsCheckedOrAskedWhileUpdating) {
    server.Get("/held.zip", [this](const httplib::Request&, httplib::Response& response) {
        {
            // Counted before the wait, so the test can tell that the download has begun. The lock
            // ends with this block; held through the wait, it would block the manifest handler and
            // the counters.
            std::lock_guard lock(mutex);
            ++packageRequests;
        }
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content("not the package", "application/zip");
    });
    {
        std::lock_guard lock(mutex);
        manifest = R"({"quillora":{"macos":{"version":"2.0.0","url":")" + base() + R"(/held.zip","sha256":")" +
                   std::string(64, 'a') + R"("}}})";
    }
    delegate->checkForUpdate(true);  // accepted: staging starts and waits for the package
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return packageRequests == 1;
    }));
    ASSERT_TRUE(delegate->state().updating);
    ASSERT_EQ(platform.alerts.size(), 1u);

    delegate->checkForUpdate(true);
    delegate->checkForUpdate(false);
    // Version 2.1.0 is newer than both the running copy and the release being staged, so its
    // refusal is due to the running update alone.
    delegate->askToInstall(UpdateInfo{"2.1.0", Url::parse(base() + "/Quillora-2.0.0.zip").value(), std::string(64, 'a')});
    delegate->updateMenu();
    // A check of our own runs after them; only it reaches the server.
    bool checked = false;
    // Goes to the updater directly, past the controller that turns checks away during an update.
    Updater::check([&](std::optional<UpdateInfo>) { checked = true; });
    ASSERT_TRUE(runUntil([&] { return checked; }));
    // One request from the accepted check and one from the direct check; the calls in between
    // added none.
    EXPECT_EQ(manifestCount(), 2);
    EXPECT_EQ(platform.alerts.size(), 1u);

    // The held package is no archive: staging fails, and the item is usable again.
    release = true;
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 2; }));
    EXPECT_EQ(platform.alerts[1].messageText, "Update fehlgeschlagen");
    EXPECT_FALSE(delegate->state().updating);
}

// A server that sends a byte now and then never trips the idle time-out; the deadline ends it.
class Trickle {
public:
    explicit Trickle(httplib::Server& server, const std::string& path) {
        // The handler takes its own copy of the shared pointer, since it stays registered with the
        // server after this object is gone.
        server.Get(path, [stopped = stopped](const httplib::Request&, httplib::Response& response) {
            // A thousand bytes at one per 50 ms would take about 50 seconds, so the transfer is
            // cut off long before it completes.
            response.set_content_provider(1000, "application/octet-stream",
                                          [stopped](size_t, size_t, httplib::DataSink& sink) {
                                              // Returning false breaks off the answer, which lets
                                              // the server thread finish.
                                              if (*stopped) return false;
                                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                              return sink.write("{", 1);
                                          });
        });
    }
    // The object is local to the test body, so the flag is set before TearDown stops the server
    // and joins its thread.
    ~Trickle() { *stopped = true; }

private:
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(Prompts, AStalledManifestEndsAtItsDeadlineAsNoUpdate) {
    // Declared before the Trickle object and therefore destroyed after it: the answer is told to
    // stop first, then the real limits return.
    ShortLimits limits({5, 0.5}, {5, 0.5});
    Trickle trickle(server, "/stalled/versions.json");
    // The manifest name is appended to the base, so this leads to /stalled/versions.json and
    // leaves the fixture's regular route unused.
    setenv("ORVIK_WEBSITE_BASE", (base() + "/stalled").c_str(), 1);
    delegate->checkForUpdate(true);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 1; }));
    EXPECT_EQ(platform.alerts[0].messageText, "Kein Update gefunden");
}

TEST_F(Prompts, AStalledDownloadEndsWithTheDownloadErrorAndTheItemIsUsableAgain) {
    // The trickle brings 20 bytes a second, far below the rule's 200 a second.
    ShortLimits limits({5, 0.5}, {5, std::nullopt, UrlRequest::Stall{0.5, 100}});
    Trickle trickle(server, "/stalled.zip");
    {
        std::lock_guard lock(mutex);
        manifest = R"({"quillora":{"macos":{"version":"2.0.0","url":")" + base() + R"(/stalled.zip","sha256":")" +
                   std::string(64, 'a') + R"("}}})";
    }
    delegate->checkForUpdate(true);
    ASSERT_TRUE(runUntil([&] { return platform.alerts.size() == 2; }));
    EXPECT_EQ(platform.alerts[1].messageText, "Update fehlgeschlagen");
    EXPECT_EQ(platform.alerts[1].informativeText, Texts::get("error.download"));
    EXPECT_FALSE(delegate->state().updating);

    EXPECT_FALSE(fs::exists(Updater::updateRoot() / "Quillora-2.0.0.zip"));

    // The user can try again at once: the prompt comes back and staging starts anew.
    platform.alertAnswers.push_back(later);
    delegate->updateMenu();
    ASSERT_EQ(platform.alerts.size(), 3u);
    EXPECT_EQ(platform.alerts[2].messageText, "Quillora 2.0.0 ist verfügbar");
}

} // namespace
} // namespace quillora::test::apply
