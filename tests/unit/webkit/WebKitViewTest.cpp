// Real WebKitGTK views on the display the test runner provides, with the real controller on the
// in-memory desktop: the bridge's sender check, the frame decision, new windows, downloads and
// page dialogs as a page really triggers them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "app/AppDelegate.h"
#include "platform/linux/gtk/WebKitWebView.h"
#include "platform/linux/gtk/WebKitContext.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlatform.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

struct Page {
    std::string type = "text/html; charset=utf-8";
    std::string body;
    std::multimap<std::string, std::string> headers;
};

// A loopback web site; it records every request it gets.
class Site {
public:
    Site(const std::string& host, int port, std::map<std::string, Page> pages) : pages_(std::move(pages)) {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request.method + " " + request.path);
            }
            auto it = pages_.find(request.path);
            if (it == pages_.end()) {
                response.status = 404;
                return;
            }
            for (const auto& [name, value] : it->second.headers) response.set_header(name, value);
            response.set_content(it->second.body, it->second.type);
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        if (port) {
            if (!server_.bind_to_port(host, port)) throw std::runtime_error(host + ":" + std::to_string(port) + " is taken");
            port_ = port;
        } else {
            port_ = server_.bind_to_any_port(host);
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
        base_ = "http://" + host + ":" + std::to_string(port_);
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    const std::string& base() const { return base_; }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    std::map<std::string, Page> pages_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string base_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The real controller; it also notes what reached it.
class RecordingDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;
    void didReceiveScriptMessage(const ScriptMessage& message) override {
        messages.push_back(message);
        AppDelegate::didReceiveScriptMessage(message);
    }
    void didFinishNavigation(WebView& view) override {
        ++finished;
        AppDelegate::didFinishNavigation(view);
    }
    void decidePolicyForNavigationAction(WebView& view, const NavigationAction& action,
                                         std::function<void(NavigationActionPolicy)> decide) override {
        actions.push_back(action);
        AppDelegate::decidePolicyForNavigationAction(view, action, std::move(decide));
    }
    std::vector<ScriptMessage> messages;
    std::vector<NavigationAction> actions;
    int finished = 0;
};

std::string originText(const std::optional<SecurityOrigin>& origin) {
    if (!origin) return "null";
    return origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);
}

// The suite's home folder: the web engine is set up once per process, so the folder lives as long.
std::unique_ptr<test::TemporaryFolder> homeFolder;
fs::path home;

class WebKitViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display) << "these tests drive real web views and need DISPLAY (the test script starts Xvfb)";
        homeFolder = std::make_unique<test::TemporaryFolder>();
        home = homeFolder->path();
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not open the display " << display;
        setUpWebKit("de.orvik.quillora");
    }
    static void TearDownTestSuite() { homeFolder.reset(); }

    test::TestPlatform platform;
    std::shared_ptr<RecordingDelegate> app = std::make_shared<RecordingDelegate>(platform);
    GtkWidget* window = nullptr;
    std::shared_ptr<WebView> view;

    void TearDown() override {
        view.reset();
        if (window) gtk_widget_destroy(window);
        pump([] { return false; }, 0.2);
    }

    std::shared_ptr<WebView> show(const WebViewConfiguration& configuration) {
        auto created = createWebKitWebView(configuration);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_container_add(GTK_CONTAINER(window), dynamic_cast<NativeView&>(*created).widget());
        gtk_widget_show_all(window);
        return created;
    }
    void showMain() { view = show({app.get(), "quillora"}); }

    // Runs the GTK loop and the controller's queue until `done` holds; false when it never did.
    bool pump(const std::function<bool()>& done, double seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            platform.queue.runPending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void loadAndWait(const std::string& address) {
        int before = app->finished;
        view->load(*Url::parse(address), 60);
        ASSERT_TRUE(pump([&] { return app->finished > before; })) << address;
    }

    std::optional<std::string> evaluate(const std::string& script, WebView* target = nullptr) {
        bool done = false;
        std::optional<std::string> result;
        (target ? target : view.get())->evaluateJavaScript(script, [&](std::optional<std::string> value) {
            result = std::move(value);
            done = true;
        });
        EXPECT_TRUE(pump([&] { return done; })) << script;
        return result;
    }

    std::vector<std::string> opened() const {
        std::vector<std::string> result;
        for (const auto& url : platform.work.openedUrls) result.push_back(url.string());
        return result;
    }
};

// Tries everything a frame could do to pass for the local server, then posts a command.
const char* posterPage = R"(<!doctype html><meta charset="utf-8"><script>
try { Object.defineProperty(window, 'origin', {get: () => 'http://127.0.0.1:8765'}); } catch (e) {}
try { parent.dispatchEvent(new CustomEvent('quillora-bridge-quillora', {detail: 'pick-pdf'})); } catch (e) {}
try { parent.webkit.messageHandlers.quillora.postMessage('pick-pdf'); } catch (e) {}
window.webkit.messageHandlers.quillora.postMessage({origin: 'http://127.0.0.1:8765', body: 'pick-pdf'});
window.webkit.messageHandlers.quillora.postMessage('pick-pdf');
</script>)";

TEST_F(WebKitViews, BridgeHearsOnlyFramesOfTheLocalServersOwnOrigin) {
    Site otherPort("127.0.0.1", 0, {{"/poster", {.body = posterPage}}});
    std::string bridgePage = "<!doctype html><iframe src='" + otherPort.base() +
                             "/poster'></iframe><iframe src='http://localhost:8765/poster'></iframe>"
                             "<iframe sandbox='allow-scripts' src='/poster'></iframe>";
    Site local("127.0.0.1", 8765, {{"/bridge", {.body = bridgePage}}, {"/poster", {.body = posterPage}}});
    showMain();
    loadAndWait(local.base() + "/bridge");

    // Two messages from each of the three frames: an object and the string.
    ASSERT_TRUE(pump([&] { return app->messages.size() >= 6; })) << app->messages.size();
    pump([] { return false; }, 0.5);
    std::multiset<std::string> heard;
    for (const auto& message : app->messages) heard.insert(originText(message.origin) + " " + message.body.value_or("(none)"));
    std::string other = "http://127.0.0.1:" + std::to_string(otherPort.port());
    EXPECT_EQ(heard, (std::multiset<std::string>{other + " (none)", other + " pick-pdf", "http://localhost:8765 (none)",
                                                  "http://localhost:8765 pick-pdf", "null (none)", "null pick-pdf"}));
    EXPECT_FALSE(app->nextPanelIsPdf);

    // The page's own frame is heard.
    evaluate("window.webkit.messageHandlers.quillora.postMessage('pick-pdf'); 'sent'");
    ASSERT_TRUE(pump([&] { return app->nextPanelIsPdf; }));
    EXPECT_EQ(originText(app->messages.back().origin), "http://127.0.0.1:8765");
    EXPECT_EQ(app->messages.back().webView, view.get());

    // Once the handler is removed, nothing arrives any more.
    app->nextPanelIsPdf = false;
    size_t before = app->messages.size();
    view->removeScriptMessageHandler("quillora");
    evaluate("try { window.webkit.messageHandlers.quillora.postMessage('pick-pdf'); } catch (e) {} 'sent'");
    pump([] { return false; }, 0.5);
    EXPECT_EQ(app->messages.size(), before);
    EXPECT_FALSE(app->nextPanelIsPdf);
}

TEST_F(WebKitViews, OutsideAddressesLeaveFromTheMainFrameOnlyAndOnce) {
    Site outside("127.0.0.2", 0, {{"/frame", {.body = "outside frame"}}, {"/page", {.body = "outside page"}},
                                  {"/post", {.body = "posted"}}});
    std::string framesPage = "<!doctype html><iframe id=f src='" + outside.base() + "/frame'></iframe>"
                             "<a id=out href='" + outside.base() + "/page'>out</a>"
                             "<form id=post method=post action='" + outside.base() + "/post'><input name=x value=1></form>";
    Site local("127.0.0.1", 0, {{"/frames", {.body = framesPage}}});
    showMain();
    loadAndWait(local.base() + "/frames");

    // The sub-frame's outside address is refused and nothing opens; the request itself went out
    // once, because the frame is only known at the response.
    ASSERT_TRUE(pump([&] { return !outside.requests().empty(); }));
    EXPECT_EQ(evaluate("(() => { try { return String(frames[0].location.href) } catch (e) { return 'loaded' } })()"),
              std::optional<std::string>("about:blank"));
    EXPECT_TRUE(opened().empty());

    // A main-frame link opens the browser once and the page stays.
    evaluate("document.getElementById('out').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return !opened().empty(); }));
    pump([] { return false; }, 0.5);
    EXPECT_EQ(opened(), std::vector<std::string>{outside.base() + "/page"});
    EXPECT_EQ(view->url()->string(), local.base() + "/frames");

    // A form posted outside never leaves, and nothing opens.
    size_t actions = app->actions.size();
    evaluate("document.getElementById('post').submit(); 'posted'");
    ASSERT_TRUE(pump([&] { return app->actions.size() > actions; }));
    EXPECT_EQ(app->actions.back().method, "POST");
    pump([] { return false; }, 0.5);
    for (const auto& request : outside.requests()) EXPECT_EQ(request.rfind("POST", 0), std::string::npos) << request;
    EXPECT_EQ(opened().size(), 1u);

    // An outside main-frame load that fails before any response still ends in the browser, once.
    evaluate("location.href = 'http://127.0.0.3:59999/unreachable'; 'going'");
    ASSERT_TRUE(pump([&] { return opened().size() >= 2; }));
    pump([] { return false; }, 0.5);
    EXPECT_EQ(opened(), (std::vector<std::string>{outside.base() + "/page", "http://127.0.0.3:59999/unreachable"}));
    EXPECT_EQ(view->url()->string(), local.base() + "/frames");
}

TEST_F(WebKitViews, NewWindowRequestsAreRoutedOnce) {
    Site outside("127.0.0.2", 0, {{"/popup", {.body = "popup"}}});
    std::string page = "<!doctype html><a id=blank target=_blank href='/rechnung'>r</a>";
    Site local("127.0.0.1", 0, {{"/start", {.body = page}}, {"/rechnung", {.body = "invoice"}}});
    showMain();
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(dynamic_cast<WebKitView&>(*view).webKitWebView()), TRUE);
    loadAndWait(local.base() + "/start");

    evaluate("document.getElementById('blank').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return app->invoiceWindow != nullptr; }));
    evaluate("window.open('" + outside.base() + "/popup') === null ? 'none' : 'window'");
    evaluate("String(window.open('/test-call/'))");
    ASSERT_TRUE(pump([&] { return opened().size() >= 2; }));
    pump([] { return false; }, 0.5);

    auto* invoiceView = dynamic_cast<test::TestWebView*>(app->invoiceWindow->webView());
    ASSERT_NE(invoiceView, nullptr);
    ASSERT_EQ(invoiceView->loads.size(), 1u);
    EXPECT_EQ(invoiceView->loads[0].string(), local.base() + "/rechnung");
    EXPECT_EQ(opened(), (std::vector<std::string>{outside.base() + "/popup", local.base() + "/test-call/"}));
    EXPECT_EQ(view->url()->string(), local.base() + "/start");
}

TEST_F(WebKitViews, DownloadsGoToAReservedFreeNameAndOpen) {
    fs::path downloads = home / "Downloads";
    fs::create_directories(downloads);
    std::ofstream(downloads / "befund.pdf") << "old";
    Page attachment{.type = "application/pdf", .body = "%PDF-1.4 new"};
    attachment.headers.emplace("Content-Disposition", "attachment; filename=\"befund.pdf\"");
    std::string page = "<!doctype html><a id=a href='/befund'>a</a><a id=d download='notiz.txt' href='/text'>d</a>";
    Site local("127.0.0.1", 0, {{"/start", {.body = page}}, {"/befund", attachment}, {"/text", {.type = "text/plain", .body = "note"}}});
    showMain();
    loadAndWait(local.base() + "/start");

    evaluate("document.getElementById('a').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return platform.work.openedUrls.size() >= 1; }));
    EXPECT_EQ(platform.work.openedUrls[0], Url::fromFilePath(downloads / "befund 2.pdf"));
    EXPECT_EQ(platform.work.revealed, std::vector<fs::path>{downloads / "befund 2.pdf"});
    EXPECT_EQ(test::readFile(downloads / "befund 2.pdf"), "%PDF-1.4 new");
    EXPECT_EQ(test::readFile(downloads / "befund.pdf"), "old");
    EXPECT_EQ(view->url()->string(), local.base() + "/start");

    evaluate("document.getElementById('d').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return platform.work.openedUrls.size() >= 2; }));
    EXPECT_EQ(test::readFile(downloads / "notiz.txt"), "note");
    EXPECT_TRUE(app->downloads.empty());
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(WebKitViews, PageDialogsReachTheController) {
    Site local("127.0.0.1", 0, {{"/start", {.body = "<!doctype html><title>t</title>"}}});
    showMain();
    loadAndWait(local.base() + "/start");

    EXPECT_EQ(evaluate("alert('hallo'); 'after'"), std::optional<std::string>("after"));
    EXPECT_TRUE(platform.alerts.empty());

    platform.alertAnswers.push_back({alertFirstButtonReturn, ""});
    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, ""});
    EXPECT_EQ(evaluate("String(confirm('Sicher?'))"), std::optional<std::string>("true"));
    EXPECT_EQ(evaluate("String(confirm('Sicher?'))"), std::optional<std::string>("false"));
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[0].messageText, "Sicher?");

    platform.alertAnswers.push_back({alertFirstButtonReturn, "Müller"});
    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, "x"});
    EXPECT_EQ(evaluate("String(prompt('Name?', 'Meier'))"), std::optional<std::string>("Müller"));
    EXPECT_EQ(platform.alerts.back().textField, std::optional<std::string>("Meier"));
    EXPECT_EQ(evaluate("String(prompt('Name?'))"), std::optional<std::string>("null"));
}

TEST_F(WebKitViews, TheDisplayViewStaysSilent) {
    Site local("127.0.0.1", 0, {{"/anzeige", {.body = "<!doctype html><title>a</title>"}}});
    view = show({nullptr, std::nullopt});
    view->load(*Url::parse(local.base() + "/anzeige"), 60);
    ASSERT_TRUE(pump([&] { return evaluate("document.title") == std::optional<std::string>("a"); }));

    EXPECT_EQ(evaluate("alert('x'); String(confirm('y'))"), std::optional<std::string>("false"));
    EXPECT_EQ(evaluate("String(prompt('z', 'w'))"), std::optional<std::string>("null"));
    EXPECT_EQ(evaluate("typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillora)"),
              std::optional<std::string>("undefined"));
    EXPECT_TRUE(platform.alerts.empty());
    EXPECT_EQ(app->finished, 0);
}

} // namespace
} // namespace quillora
