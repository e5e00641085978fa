#include <gtest/gtest.h>
#include <httplib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include "support/ScopedEnvironment.h"
#include "support/ServerFixtures.h"
#include "support/TestPlatform.h"
#include "support/HttpTestServers.h"
#include "unit/web/WiredWindows.h"
#include "update/UpdateController.h"
#include "update/Updater.h"
#include "web/WebWindows.h"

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
        quillora::test::closeEachConnectionAfterOneAnswer(server_);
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

// The digest only has the form of a SHA-256, 64 hexadecimal digits; it belongs to no real file.
// The base must come without a trailing slash, as one is added before the file name.
std::string manifestOffering(const std::string& version, const std::string& base) {
    return R"({"quillora": {"macos": {"version": ")" + version + R"(", "url": ")" + base +
           R"(/Quillora.zip", "sha256": ")" + std::string(64, 'a') + R"("}}})";
}

class MessageBridge : public ::testing::Test {
protected:
    test::TestPlatform platform;
    // The page's "install-update" reaches a real updater, as in the application.
    std::shared_ptr<UpdateController> updates = std::make_shared<UpdateController>(platform, nullptr);
    // The local server's address: a port where nothing answers, so waiting windows load at last.
    int port = test::unusedPort();
    // Uses platform, port and updates, so it must be declared after them; the page below in turn
    // needs the windows as its message handler.
    std::shared_ptr<WebWindows> app =
        test::wiredWindows(platform, test::loopbackAddress(port), {}, [this] { updates->updateMenu(); });
    std::shared_ptr<test::TestWebView> page =
        std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});
    // The second button of an alert. The tests queue it before the prompt can appear, so the
    // prompt is answered without starting the installation.
    const AlertResult later{alertFirstButtonReturn + 1, ""};

    // Whether the next file panel offers PDF files only; opening it uses the page's request up.
    bool nextPanelIsPdf() {
        // A heard "pick-pdf" has no visible effect of its own, so the only way to notice it is to
        // open a panel and read its file types. As this clears the request, each row of a table
        // starts afresh.
        app->runOpenPanel(*page, {}, [](std::optional<std::vector<Url>>) {});
        return platform.panels.back().panel.allowedContentTypes == std::vector<std::string>{"application/pdf"};
    }

    SecurityOrigin local() const { return {"http", "127.0.0.1", port}; }
    void post(std::optional<std::string> body) { post(std::move(body), local()); }
    // Without a view the message comes from the fixture's page. An empty origin is passed on as it
    // is and not replaced by the local one.
    void post(std::optional<std::string> body, std::optional<SecurityOrigin> origin, WebView* view = nullptr) {
        app->didReceiveScriptMessage({origin, std::move(body), view ? view : page.get()});
    }
};

TEST_F(MessageBridge, OnlyTheLocalServersOriginIsHeard) {
    struct Case { std::optional<SecurityOrigin> origin; bool heard; };
    const std::vector<Case> cases = {
        {SecurityOrigin{"http", "127.0.0.1", port}, true},
        {SecurityOrigin{"https", "127.0.0.1", port}, true},  // the scheme is not compared
        {SecurityOrigin{"http", "localhost", port}, false},
        {SecurityOrigin{"http", "127.0.0.1", port + 1}, false},
        {SecurityOrigin{"http", "127.0.0.1", 0}, false},
        {SecurityOrigin{"http", "127.0.0.2", port}, false},
        {SecurityOrigin{"https", "js.stripe.com", 0}, false},
        {std::nullopt, false},  // an opaque origin
    };
    for (const auto& c : cases) {
        post("pick-pdf", c.origin);
        EXPECT_EQ(nextPanelIsPdf(), c.heard) << (c.origin ? c.origin->host + ":" + std::to_string(c.origin->port) : "null");
    }
}

TEST_F(MessageBridge, OnlyExactStringCommandsAreUnderstood) {
    // The text with the zero byte is given its length, 8 + 1 + 7 = 16, or it would end at the
    // zero. A comparison that stops there would see "pick-pdf" and accept it.
    for (std::optional<std::string> body : {std::optional<std::string>(), std::optional<std::string>("PICK-PDF"),
                                            std::optional<std::string>(" pick-pdf"), std::optional<std::string>("pick-pdf "),
                                            std::optional<std::string>("{\"type\":\"pick-pdf\"}"),
                                            std::optional<std::string>(std::string("pick-pdf\0garbage", 16)),
                                            std::optional<std::string>("")}) {
        post(body);
        EXPECT_FALSE(nextPanelIsPdf()) << body.value_or("(not a string)");
    }
    // Two requests do not add up: the first panel uses the wish up and the second is an ordinary
    // one again.
    post("pick-pdf");
    post("pick-pdf");
    EXPECT_TRUE(nextPanelIsPdf());
    EXPECT_FALSE(nextPanelIsPdf());
    EXPECT_TRUE(platform.windows.empty());
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(MessageBridge, OpensTheDisplayAndTheCall) {
    post("open-display");
    EXPECT_NE(app->current(WindowKind::Display), nullptr);
    EXPECT_EQ(app->current(WindowKind::Call), nullptr);
    post("open-call");
    EXPECT_NE(app->current(WindowKind::Call), nullptr);
}

TEST_F(MessageBridge, CloseCallOnlyFromTheCallWindowsOwnPage) {
    post("close-call");  // no call window: nothing happens
    EXPECT_EQ(app->current(WindowKind::Call), nullptr);

    post("open-call");
    ASSERT_NE(app->current(WindowKind::Call), nullptr);
    auto* callWindow = dynamic_cast<test::TestWindow*>(app->current(WindowKind::Call).get());
    ASSERT_NE(callWindow, nullptr);

    // Puts the page into a window, so this case differs from the next one, where the view belongs
    // to no window at all.
    test::TestWindow mainWindow(Rect{0, 0, 100, 100});
    mainWindow.setContentView(page);
    post("close-call", local(), page.get());  // the main window's page
    EXPECT_FALSE(callWindow->closed);

    auto detached = std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});
    post("close-call", local(), detached.get());  // a page in no window
    EXPECT_FALSE(callWindow->closed);

    // The right view with a foreign origin: being the call window's page does not replace the
    // check of the origin.
    post("close-call", SecurityOrigin{"http", "127.0.0.2", port}, app->current(WindowKind::Call)->webView());
    EXPECT_FALSE(callWindow->closed);

    // Closing makes the application let go of the window. This reference keeps the object alive so
    // that its closed flag can still be read.
    std::shared_ptr<Window> keep = app->current(WindowKind::Call);
    post("close-call", local(), app->current(WindowKind::Call)->webView());
    EXPECT_TRUE(callWindow->closed);
    EXPECT_EQ(app->current(WindowKind::Call), nullptr);
    mainWindow.setContentView(nullptr);
}

TEST_F(MessageBridge, InstallUpdateWithAKnownReleasePromptsWithoutAsking) {
    {
        // The inner block ends this server before the next one starts. What stays behind is the
        // updater's knowledge of 7.1.0, although the prompt was put off.
        ManifestServer earlier(manifestOffering("7.1.0", "http://127.0.0.1:1"));
        platform.alertAnswers.push_back(later);
        updates->checkForUpdate(false);
        ASSERT_TRUE(platform.queue.runUntil([&] { return !platform.alerts.empty(); }, 20));
    }
    ManifestServer server(manifestOffering("9.0.0", "http://127.0.0.1:1"));
    platform.alertAnswers.push_back(later);
    post("install-update");
    // The queue is not run after the message, so the prompt must appear during the post itself. It
    // names 7.1.0 although the server now offers 9.0.0, and no request was made.
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_NE(platform.alerts[1].messageText.find("7.1.0"), std::string::npos);
    EXPECT_EQ(server.requests, 0);
    EXPECT_FALSE(updates->state().updating);
}

// The page's request is the status menu's update item: it checks, keeps what it found and
// prompts; the automatic checks then do not ask about that version again.
TEST_F(MessageBridge, InstallUpdateChecksAndStoresANewerRelease) {
    ManifestServer offering(manifestOffering("9.0.0", "http://127.0.0.1:1"));
    platform.alertAnswers.push_back(later);
    post("install-update");
    // The answer comes over the network, so the queue has to run until the alert shows; the limit
    // keeps a failure from hanging the test.
    ASSERT_TRUE(platform.queue.runUntil([&] { return !platform.alerts.empty(); }, 20));
    ASSERT_TRUE(updates->state().update);
    EXPECT_EQ(updates->state().update->version, "9.0.0");
    EXPECT_NE(platform.alerts[0].messageText.find("9.0.0"), std::string::npos);
    EXPECT_EQ(offering.requests, 1);

    updates->checkForUpdate(false);
    ASSERT_TRUE(platform.queue.runUntil([&] { return offering.requests == 2; }, 20));
    // The second request has arrived, but its answer may still be under way. Only further waiting
    // can show that no second prompt follows.
    platform.queue.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(platform.alerts.size(), 1u);
}

TEST_F(MessageBridge, InstallUpdateWithNothingNewerSaysSo) {
    // Version 0.0.0 is newer than no installed version, whatever the test program reports as its
    // own.
    ManifestServer server(manifestOffering("0.0.0", "http://127.0.0.1:1"));
    post("install-update");
    ASSERT_TRUE(platform.queue.runUntil([&] { return !platform.alerts.empty(); }, 20));
    EXPECT_FALSE(updates->state().update);
    // Here the application comes to the front, because the user asked and expects an answer.
    EXPECT_EQ(platform.app.activations, 1);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].messageText, "Kein Update gefunden");
    EXPECT_EQ(platform.alerts[0].informativeText, "Installiert ist Version " + Updater::current() + ".");
    EXPECT_EQ(server.requests, 1);
}

// A page that asks in a loop gets one prompt: nothing while it is open (the page's messages wait
// behind a modal alert) and nothing right after its answer.
TEST_F(MessageBridge, InstallUpdateAskedThirtyTimesPromptsOnce) {
    {
        ManifestServer earlier(manifestOffering("7.1.0", "http://127.0.0.1:1"));
        platform.alertAnswers.push_back(later);
        updates->checkForUpdate(false);
        ASSERT_TRUE(platform.queue.runUntil([&] { return !platform.alerts.empty(); }, 20));
    }
    for (int i = 0; i < 40; ++i) platform.alertAnswers.push_back(later);
    for (int i = 0; i < 30; ++i) post("install-update");
    EXPECT_EQ(platform.alerts.size(), 2u) << "the earlier prompt and one for the page";

    // Another page is not held back by this one.
    auto other = std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});
    post("install-update", local(), other.get());
    EXPECT_EQ(platform.alerts.size(), 3u);
}

// "pick-pdf" holds for the chooser the page asks for with it, not for a later one.
TEST_F(MessageBridge, PickPdfLastsOnlyForTheChooserAskedForWithIt) {
    post("pick-pdf");
    platform.queue.runPending();
    platform.queue.advance(0.5);
    EXPECT_TRUE(nextPanelIsPdf()) << "the chooser that follows the message";

    post("pick-pdf");
    platform.queue.advance(1.5);
    EXPECT_FALSE(nextPanelIsPdf()) << "an unrelated chooser later";

    auto other = std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});
    post("pick-pdf", local(), other.get());
    EXPECT_FALSE(nextPanelIsPdf()) << "another page's request";
    platform.queue.runPending();
}

} // namespace
} // namespace quillora
