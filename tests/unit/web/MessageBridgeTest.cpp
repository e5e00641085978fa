#include <gtest/gtest.h>
#include <httplib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include "app/AppDelegate.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPlatform.h"
#include "update/Updater.h"

namespace quillora {
namespace {

// A website base on loopback that serves versions.json and counts the requests.
class ManifestServer {
public:
    explicit ManifestServer(std::string manifest) : manifest_(std::move(manifest)) {
        server_.Get("/versions.json", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content(manifest_, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 1000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        environment_.set("ORVIK_WEBSITE_BASE", base());
    }
    ~ManifestServer() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::atomic<int> requests{0};

private:
    std::string manifest_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    test::ScopedEnvironment environment_;
};

std::string manifestOffering(const std::string& version, const std::string& base) {
    return R"({"quillora": {"macos": {"version": ")" + version + R"(", "url": ")" + base +
           R"(/Quillora.zip", "sha256": ")" + std::string(64, 'a') + R"("}}})";
}

class MessageBridge : public ::testing::Test {
protected:
    test::TestPlatform platform;
    std::shared_ptr<AppDelegate> app = std::make_shared<AppDelegate>(platform);
    std::shared_ptr<test::TestWebView> page =
        std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});

    static SecurityOrigin local() { return {"http", "127.0.0.1", 8765}; }
    void post(std::optional<std::string> body, std::optional<SecurityOrigin> origin = local(), WebView* view = nullptr) {
        app->didReceiveScriptMessage({origin, std::move(body), view ? view : page.get()});
    }
};

TEST_F(MessageBridge, OnlyTheLocalServersOriginIsHeard) {
    struct Case { std::optional<SecurityOrigin> origin; bool heard; };
    const std::vector<Case> cases = {
        {SecurityOrigin{"http", "127.0.0.1", 8765}, true},
        {SecurityOrigin{"https", "127.0.0.1", 8765}, true},  // the scheme is not compared
        {SecurityOrigin{"http", "localhost", 8765}, false},
        {SecurityOrigin{"http", "127.0.0.1", 8766}, false},
        {SecurityOrigin{"http", "127.0.0.1", 0}, false},
        {SecurityOrigin{"http", "127.0.0.2", 8765}, false},
        {SecurityOrigin{"https", "js.stripe.com", 0}, false},
        {std::nullopt, false},  // an opaque origin
    };
    for (const auto& c : cases) {
        app->nextPanelIsPdf = false;
        post("pick-pdf", c.origin);
        EXPECT_EQ(app->nextPanelIsPdf, c.heard) << (c.origin ? c.origin->host + ":" + std::to_string(c.origin->port) : "null");
    }
}

TEST_F(MessageBridge, OnlyExactStringCommandsAreUnderstood) {
    for (std::optional<std::string> body : {std::optional<std::string>(), std::optional<std::string>("PICK-PDF"),
                                            std::optional<std::string>(" pick-pdf"), std::optional<std::string>("pick-pdf "),
                                            std::optional<std::string>("{\"type\":\"pick-pdf\"}"),
                                            std::optional<std::string>(std::string("pick-pdf\0garbage", 16)),
                                            std::optional<std::string>("")}) {
        post(body);
        EXPECT_FALSE(app->nextPanelIsPdf) << body.value_or("(not a string)");
    }
    post("pick-pdf");
    post("pick-pdf");
    EXPECT_TRUE(app->nextPanelIsPdf);
    EXPECT_TRUE(platform.windows.empty());
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(MessageBridge, OpensTheDisplayAndTheCall) {
    post("open-display");
    EXPECT_NE(app->displayWindow, nullptr);
    EXPECT_EQ(app->callWindow, nullptr);
    post("open-call");
    EXPECT_NE(app->callWindow, nullptr);
}

TEST_F(MessageBridge, CloseCallOnlyFromTheCallWindowsOwnPage) {
    post("close-call");  // no call window: nothing happens
    EXPECT_EQ(app->callWindow, nullptr);

    post("open-call");
    ASSERT_NE(app->callWindow, nullptr);
    auto* callWindow = dynamic_cast<test::TestWindow*>(app->callWindow.get());
    ASSERT_NE(callWindow, nullptr);

    test::TestWindow mainWindow(Rect{0, 0, 100, 100});
    mainWindow.setContentView(page);
    post("close-call", local(), page.get());  // the main window's page
    EXPECT_FALSE(callWindow->closed);

    auto detached = std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});
    post("close-call", local(), detached.get());  // a page in no window
    EXPECT_FALSE(callWindow->closed);

    post("close-call", SecurityOrigin{"http", "127.0.0.2", 8765}, app->callWindow->webView());
    EXPECT_FALSE(callWindow->closed);

    std::shared_ptr<Window> keep = app->callWindow;
    post("close-call", local(), app->callWindow->webView());
    EXPECT_TRUE(callWindow->closed);
    EXPECT_EQ(app->callWindow, nullptr);
    mainWindow.setContentView(nullptr);
}

TEST_F(MessageBridge, InstallUpdateWithAKnownReleasePromptsWithoutAsking) {
    ManifestServer server(manifestOffering("9.0.0", "http://127.0.0.1:1"));
    app->update = UpdateInfo{"7.1.0", *Url::parse("https://example.org/Q.zip"), std::string(64, 'b')};
    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, ""});  // later
    post("install-update");
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_NE(platform.alerts[0].messageText.find("7.1.0"), std::string::npos);
    EXPECT_EQ(server.requests, 0);
    EXPECT_FALSE(app->updating);
}

TEST_F(MessageBridge, InstallUpdateChecksAndStoresANewerRelease) {
    ManifestServer offering(manifestOffering("9.0.0", "http://127.0.0.1:1"));
    app->promptedVersion = "9.0.0";  // a page's request prompts anyway
    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, ""});
    post("install-update");
    ASSERT_TRUE(platform.queue.runUntil([&] { return !platform.alerts.empty(); }, 20));
    ASSERT_TRUE(app->update);
    EXPECT_EQ(app->update->version, "9.0.0");
    EXPECT_NE(platform.alerts[0].messageText.find("9.0.0"), std::string::npos);
    EXPECT_EQ(app->promptedVersion, std::optional<std::string>("9.0.0"));
    EXPECT_EQ(offering.requests, 1);
}

TEST_F(MessageBridge, InstallUpdateWithNothingNewerSaysSo) {
    ManifestServer server(manifestOffering("0.0.0", "http://127.0.0.1:1"));
    post("install-update");
    ASSERT_TRUE(platform.queue.runUntil([&] { return !platform.alerts.empty(); }, 20));
    EXPECT_FALSE(app->update);
    EXPECT_EQ(platform.app.activations, 1);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].messageText, "Kein Update gefunden");
    EXPECT_EQ(platform.alerts[0].informativeText, "Installiert ist Version " + Updater::current() + ".");
    EXPECT_EQ(server.requests, 1);
}

} // namespace
} // namespace quillora
