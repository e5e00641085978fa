#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "handoff/Handoff.h"
#include "platform/Bundle.h"
#include "platform/LocalHttp.h"
#include "server/ServerAddress.h"
#include "server/ServerSupervisor.h"
#include "support/Eventually.h"
#include "support/ScopedEnvironment.h"
#include "support/ServerFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlatform.h"
#include "update/UpdateController.h"
#include "web/WebWindows.h"

namespace quillora::test {

// A controller on the in-memory desktop with a temporary bundle, home folder and website, and a
// practice server of its own already answering on a free port (so launches adopt it and pages load
// at once).
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestSingleInstance::reset();
        home = folder.path() / "home";
        std::filesystem::create_directories(home);
        for (auto [name, value] : {std::pair{"HOME", home}, {"XDG_CACHE_HOME", home / ".cache"},
                                   {"XDG_DATA_HOME", home / ".local/share"}, {"XDG_CONFIG_HOME", home / ".config"}})
            environment.set(name, value.string());

        website.emplace([](const auto&, auto& response) {
            response.set_content(R"({"quillora":{"macos":{"version":"0.0.1","url":"http://127.0.0.1/x.zip",)"
                                 R"("sha256":"1111111111111111111111111111111111111111111111111111111111111111"}}})",
                                 "application/json");
        }, "127.0.0.1", 0);
        environment.set("ORVIK_WEBSITE_BASE", "http://127.0.0.1:" + std::to_string(website->port()));

        practice.emplace([](const auto&, auto& response) {
            response.set_content(R"({"lanWorkstationsEnabled":true})", "application/json");
        }, "127.0.0.1", 0);
        ASSERT_TRUE(practice->listening());
        address = loopbackAddress(practice->port());

        bundle.emplace(folder.path());
        writeInfo("de.orvik.quillora");
        Bundle::setMainForTesting(bundle->root);

        delegate = std::make_shared<AppDelegate>(platform, address);
        platform.app.setDelegate(delegate.get());
    }

    void TearDown() override {
        delegate.reset();
        TestSingleInstance::reset();
        Bundle::setMainForTesting(std::nullopt);
    }

    // Info.plist with the given identifier, or none at all.
    void writeInfo(const std::optional<std::string>& identifier) {
        std::ofstream info(bundle->root / "Contents/Info.plist");
        info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
        if (identifier) info << "<key>CFBundleIdentifier</key><string>" << *identifier << "</string>\n";
        info << "<key>CFBundleShortVersionString</key><string>1.0.0</string>\n"
             << "<key>CFBundleVersion</key><string>0</string>\n</dict></plist>\n";
    }

    // Pumps the main queue until `done` holds, also when what it waits for is no queued block.
    bool pumpUntil(ManualQueue& queue, const std::function<bool()>& done, double seconds = 20) {
        return eventually([&] { return queue.runUntil(done, 0.02); }, seconds);
    }

    // Launches the controller and waits until its main window has loaded the start page and
    // every probe has been answered (the launch probe runs beside the readiness wait).
    void launch() {
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(pumpUntil(platform.queue, [&] { return pageLoaded(platform); })) << "the main window never loaded";
        ASSERT_TRUE(pumpUntil(platform.queue, [] { return LocalHttp::shared().runningTasks() == 0; }))
            << "a probe never came back";
        platform.queue.runPending();
    }

    // The main window, once the launch or a click made it.
    std::shared_ptr<Window> mainWindow() { return delegate->windows().current(WindowKind::Main); }

    bool pageLoaded(TestPlatform& on) const {
        return !on.webViews.empty() && !on.webViews.front()->loads.empty() && on.webViews.front()->loads.back() == address;
    }

    TemporaryFolder folder;
    std::filesystem::path home;
    ScopedEnvironment environment;
    std::optional<LoopbackServer> website;
    std::optional<LoopbackServer> practice;
    Url address = defaultServerAddress();  // the practice server's
    std::optional<ScriptServerBundle> bundle;
    TestPlatform platform;
    std::shared_ptr<AppDelegate> delegate;
};

} // namespace quillora::test
