#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "AppFixture.h"
#include "support/Eventually.h"
#include "support/RunningScripts.h"
#include "texts/Texts.h"
#include "update/Updater.h"

namespace quillora::test {
namespace {

class BundleReplaced : public AppFixture {
protected:
    // What the package manager leaves: the same bundle in another version, its Info.plist renamed
    // over the old one as dpkg does. The copy hears of it through its watch on the file, whose
    // events come through GLib's main context: delivered here until the first check has set the
    // follow-up ten seconds later.
    void replaceWith(const std::string& version) {
        const auto info = bundle->root / "Contents/Info.plist";
        {
            std::ofstream next(info.string() + ".dpkg-new");
            next << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                 << "<key>CFBundleIdentifier</key><string>de.orvik.quillora</string>\n"
                 << "<key>CFBundleShortVersionString</key><string>" << version << "</string>\n"
                 << "<key>CFBundleVersion</key><string>0</string>\n</dict></plist>\n";
        }
        const std::size_t waiting = platform.queue.delays().size();
        std::filesystem::rename(info.string() + ".dpkg-new", info);
        EXPECT_TRUE(eventually([&] {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            return platform.queue.delays().size() > waiting;
        }, 10)) << "the replaced Info.plist was not noticed";
    }
};

// Nothing is checked until the bundle changes; then every ten seconds until the copy restarts. The
// first update check waits a minute.
TEST_F(BundleReplaced, TheCopyWaitsWhileItsWindowHasTheKeyboardThenRestartsThroughTheApplyScript) {
    launch();
    const auto applyScript = Updater::updateRoot() / "apply.sh";
    platform.app.key = mainWindow().get();
    platform.queue.advance(30);
    EXPECT_EQ(platform.app.terminateRequests, 0);
    replaceWith("2.0.0");
    platform.queue.advance(30);
    EXPECT_EQ(platform.app.terminateRequests, 0);
    EXPECT_TRUE(scriptsRunning(applyScript).empty());
    EXPECT_EQ(Updater::running(), "1.0.0");

    platform.app.key = nullptr;
    platform.queue.advance(10);
    EXPECT_EQ(platform.app.terminateRequests, 1);
    std::vector<std::pair<pid_t, std::vector<std::string>>> running;
    // The script waits for this process: look at it, then end it before it could start anything.
    eventually([&] { return !(running = scriptsRunning(applyScript)).empty(); }, 10);
    ASSERT_EQ(running.size(), 1u);
    for (const auto& [pid, arguments] : running) kill(pid, SIGKILL);
    EXPECT_EQ(running[0].second,
              (std::vector<std::string>{"/bin/sh", applyScript.string(), (Updater::updateRoot() / "swap.sh").string(),
                                        bundle->root.string(), "", std::to_string(getpid()), "replaced",
                                        Texts::get("update.rolledBack")}));

    platform.queue.advance(15);
    EXPECT_EQ(platform.app.terminateRequests, 1) << "restarted more than once";
}

} // namespace
} // namespace quillora::test
