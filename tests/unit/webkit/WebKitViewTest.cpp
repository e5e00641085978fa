// Real WebKitGTK views on the display the test runner provides, with the real controller on the
// in-memory desktop: the bridge's sender check, the frame decision, new windows, downloads and
// page dialogs as a page really triggers them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <algorithm>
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
#include "platform/linux/gtk/webkit/WebKitContext.h"
#include "platform/linux/gtk/webkit/WebKitWebView.h"
#include "support/FileHelpers.h"
#include "support/RecordingLog.h"
#include "support/TemporaryFolder.h"
#include "support/ServerFixtures.h"
#include "support/TestPlatform.h"
#include "support/HttpTestServers.h"
#include "texts/Texts.h"
#include "unit/web/WiredWindows.h"
#include "web/GovernedWebView.h"
#include "web/WebWindows.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

struct Page {
    std::string type = "text/html; charset=utf-8";
    std::string body = "";
    std::multimap<std::string, std::string> headers = {};
    int status = 200;
    std::string location = "";  // a redirect's target
    int delayMs = 0;            // how long the answer takes
};

// A loopback web site; it records every request it gets.
class Site {
public:
    Site(const std::string& host, int port, std::map<std::string, Page> pages) : pages_(std::move(pages)) {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request.method + " " + request.target);
                if (request.has_header("Cookie")) cookies_.push_back(request.method + " " + request.path);
                if (request.has_header("Authorization")) ++authorizations_;
            }
            auto it = pages_.find(request.path);
            if (it == pages_.end()) {
                response.status = 404;
                return;
            }
            if (it->second.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(it->second.delayMs));
            for (const auto& [name, value] : it->second.headers) response.set_header(name, value);
            if (!it->second.location.empty()) return response.set_redirect(it->second.location, it->second.status);
            response.set_content(it->second.body, it->second.type);
            response.status = it->second.status;
        };
        // The library's default (port reuse alone) cannot bind beside the connections a previous
        // server on the fixed port left waiting to close; address reuse can.
        server_.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        quillora::test::closeEachConnectionAfterOneAnswer(server_);
        if (port) {
            // The fixed port may still be held for a moment by whoever used it last.
            bool bound = false;
            for (int attempt = 0; attempt < 300 && !(bound = server_.bind_to_port(host, port)); ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!bound) throw std::runtime_error(host + ":" + std::to_string(port) + " is taken");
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
    int authorizations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return authorizations_;
    }
    // The requests that came with a cookie, as "METHOD path".
    std::vector<std::string> withCookies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cookies_;
    }
    int count(const std::string& requestLine) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const std::string& line) {
            return line.rfind(requestLine, 0) == 0;
        }));
    }

private:
    std::map<std::string, Page> pages_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string base_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> cookies_;
    int authorizations_ = 0;
};

// The real controller; it also notes what reached it.
class RecordingDelegate : public WebWindows {
public:
    using WebWindows::WebWindows;
    void didReceiveScriptMessage(const ScriptMessage& message) override {
        messages.push_back(message);
        WebWindows::didReceiveScriptMessage(message);
    }
    void didFinishNavigation(WebView& view) override {
        ++finished;
        events.push_back("finish " + (view.url() ? view.url()->string() : "(none)"));
        WebWindows::didFinishNavigation(view);
    }
    void didCommitNavigation(WebView& view) override {
        events.push_back("commit");
        WebWindows::didCommitNavigation(view);
    }
    bool didFailProvisionalNavigation(WebView& view, const Url& url, const std::string& reason) override {
        events.push_back("fail " + url.string());
        return WebWindows::didFailProvisionalNavigation(view, url, reason);
    }
    void decidePolicyForNavigationAction(WebView& view, const NavigationAction& action,
                                         std::function<void(NavigationActionPolicy)> decide) override {
        actions.push_back(action);
        events.push_back("action " + (action.url ? action.url->string() : "(none)"));
        WebWindows::decidePolicyForNavigationAction(view, action, std::move(decide));
    }
    void decidePolicyForNavigationResponse(WebView& view, const NavigationResponse& response,
                                           std::function<void(NavigationResponsePolicy)> decide) override {
        events.push_back("response " + (response.url ? response.url->string() : "(none)"));
        WebWindows::decidePolicyForNavigationResponse(view, response, std::move(decide));
    }
    bool allowsAuthenticationChallenge(WebView& view, const SecurityOrigin& origin) override {
        challenges.push_back(origin);
        return WebWindows::allowsAuthenticationChallenge(view, origin);
    }
    void requestMediaCapturePermission(WebView& view, const SecurityOrigin& origin, MediaCaptureType type,
                                       std::function<void(PermissionDecision)> decide) override {
        captures.push_back(type);
        WebWindows::requestMediaCapturePermission(view, origin, type, std::move(decide));
    }
    std::vector<ScriptMessage> messages;
    std::vector<MediaCaptureType> captures;
    std::vector<NavigationAction> actions;
    std::vector<SecurityOrigin> challenges;
    int finished = 0;
    // What reached the controller of each load, in order.
    std::vector<std::string> events;
};

std::string originText(const std::optional<SecurityOrigin>& origin) {
    if (!origin) return "null";
    return origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);
}

// The web processes below this one (a sandboxed one sits below its bubblewrap), by id.
std::set<pid_t> webProcessIds(pid_t parent = getpid()) {
    std::set<pid_t> found;
    // A process may end while it is looked at: it then has no web process below it any more.
    std::error_code ended;
    for (fs::directory_iterator task("/proc/" + std::to_string(parent) + "/task", ended), end;
         !ended && task != end; task.increment(ended)) {
        std::ifstream children(task->path() / "children");
        for (pid_t child; children >> child;) {
            std::ifstream name("/proc/" + std::to_string(child) + "/comm");
            std::string comm;
            std::getline(name, comm);
            if (comm == "WebKitWebProces") found.insert(child);
            found.merge(webProcessIds(child));
        }
    }
    return found;
}

int webProcesses() { return static_cast<int>(webProcessIds().size()); }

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
    // The local server's port: free until a test serves the local server's pages on it.
    int localPort = test::unusedPort();
    Url localAddress = test::loopbackAddress(localPort);
    // How often pages' "install-update" reached the updater.
    int updateRequests = 0;
    std::shared_ptr<RecordingDelegate> app = std::make_shared<RecordingDelegate>(
        platform, test::wiredLinks(localAddress, {}, [this] { ++updateRequests; }), localAddress);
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
    // Whether the next file panel offers PDF files only; opening it uses the page's request up.
    bool nextPanelIsPdf() {
        app->runOpenPanel(*view, {}, [](std::optional<std::vector<Url>>) {});
        return platform.panels.back().panel.allowedContentTypes == std::vector<std::string>{"application/pdf"};
    }

    // The main window's view as the product configures it.
    void showMain() { view = show(governedWebView(app.get(), "quillora")); }
    // Drops this test's view and window, waits until no web process is left, and shows a new main
    // view of which nothing has been heard yet; false when a web process stayed.
    bool showNewMain() {
        TearDown();
        window = nullptr;
        bool gone = pump([] { return webProcesses() == 0; });
        app->events.clear();
        app->finished = 0;
        showMain();
        return gone;
    }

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

    // A press of a key in the view, as the user's own (a modifier, which the page ignores).
    void press(WebView* target = nullptr) {
        GtkWidget* widget = dynamic_cast<NativeView&>(target ? *target : *view).widget();
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.keyval = GDK_KEY_Shift_L;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }

    std::vector<std::string> opened() const {
        std::vector<std::string> result;
        for (const auto& url : platform.work.openedUrls) result.push_back(url.string());
        return result;
    }
};

// Tries everything a frame could do to pass for the local server at `local`, then posts a command.
std::string posterPage(const std::string& local) {
    return R"(<!doctype html><meta charset="utf-8"><script>
try { Object.defineProperty(window, 'origin', {get: () => ')" + local + R"('}); } catch (e) {}
try { parent.dispatchEvent(new CustomEvent('quillora-bridge-quillora', {detail: 'pick-pdf'})); } catch (e) {}
try { parent.webkit.messageHandlers.quillora.postMessage('pick-pdf'); } catch (e) {}
window.webkit.messageHandlers.quillora.postMessage({origin: ')" + local + R"(', body: 'pick-pdf'});
window.webkit.messageHandlers.quillora.postMessage('pick-pdf');
</script>)";
}

TEST_F(WebKitViews, BridgeHearsOnlyFramesOfTheLocalServersOwnOrigin) {
    const std::string port = std::to_string(localPort);
    const std::string poster = posterPage("http://127.0.0.1:" + port);
    Site otherPort("127.0.0.1", 0, {{"/poster", {.body = poster}}});
    std::string bridgePage = "<!doctype html><iframe src='" + otherPort.base() + "/poster'></iframe><iframe src='http://localhost:" +
                             port + "/poster'></iframe><iframe sandbox='allow-scripts' src='/poster'></iframe>";
    Site local("127.0.0.1", localPort, {{"/bridge", {.body = bridgePage}}, {"/poster", {.body = poster}}});
    showMain();
    loadAndWait(local.base() + "/bridge");

    // Two messages from each of the three frames: an object and the string.
    ASSERT_TRUE(pump([&] { return app->messages.size() >= 6; })) << app->messages.size();
    pump([] { return false; }, 0.5);
    std::multiset<std::string> heard;
    for (const auto& message : app->messages) heard.insert(originText(message.origin) + " " + message.body.value_or("(none)"));
    std::string other = "http://127.0.0.1:" + std::to_string(otherPort.port());
    EXPECT_EQ(heard, (std::multiset<std::string>{other + " (none)", other + " pick-pdf", "http://localhost:" + port + " (none)",
                                                  "http://localhost:" + port + " pick-pdf", "null (none)", "null pick-pdf"}));
    EXPECT_FALSE(nextPanelIsPdf());

    // A body reaches the controller whole: what follows a NUL is not cut off.
    evaluate("window.webkit.messageHandlers.quillora.postMessage('pick-pdf\\u0000xy'); 'sent'");
    ASSERT_TRUE(pump([&] { return app->messages.size() >= 7; }));
    EXPECT_EQ(app->messages.back().body, std::optional<std::string>(std::string("pick-pdf\0xy", 11)));
    EXPECT_FALSE(nextPanelIsPdf());

    // A body longer than the longest command never reaches the application, whether the page
    // posts it or hands it to the relay itself; one as long as the longest command does.
    size_t heardBefore = app->messages.size();
    const std::vector<std::pair<std::string, bool>> bodies = {
        {"window.webkit.messageHandlers.quillora.postMessage('x'.repeat(15))", false},
        {"window.webkit.messageHandlers.quillora.postMessage('x'.repeat(50 * 1024 * 1024))", false},
        {"window.dispatchEvent(new CustomEvent('quillora-bridge-quillora', {detail: 'y'.repeat(50 * 1024 * 1024)}))", false},
        {"window.webkit.messageHandlers.quillora.postMessage('x'.repeat(14))", true},
    };
    for (const auto& [script, passes] : bodies) {
        evaluate(script + "; 'sent'");
        pump([] { return false; }, 0.3);
        EXPECT_EQ(app->messages.size(), heardBefore + (passes ? 1 : 0)) << script;
        heardBefore = app->messages.size();
    }
    EXPECT_EQ(app->messages.back().body, std::optional<std::string>(std::string(14, 'x')));

    // The page's own frame is heard.
    size_t heardSoFar = app->messages.size();
    evaluate("window.webkit.messageHandlers.quillora.postMessage('pick-pdf'); 'sent'");
    ASSERT_TRUE(pump([&] { return app->messages.size() > heardSoFar; }));
    EXPECT_EQ(app->messages.back().body, std::optional<std::string>("pick-pdf"));
    EXPECT_TRUE(nextPanelIsPdf());
    EXPECT_EQ(originText(app->messages.back().origin), "http://127.0.0.1:" + port);
    EXPECT_EQ(app->messages.back().webView, view.get());

    // Once the handler is removed, nothing arrives any more.
    size_t before = app->messages.size();
    view->removeScriptMessageHandler("quillora");
    evaluate("try { window.webkit.messageHandlers.quillora.postMessage('pick-pdf'); } catch (e) {} 'sent'");
    pump([] { return false; }, 0.5);
    EXPECT_EQ(app->messages.size(), before);
    EXPECT_FALSE(nextPanelIsPdf());
}

TEST_F(WebKitViews, OutsideDocumentsNeverLeaveAndTheMainFrameOnesOpenTheBrowser) {
    Site outside("127.0.0.2", 0, {{"/frame", {.body = "outside frame"}}, {"/page", {.body = "outside page"}},
                                  {"/post", {.body = "posted"}}, {"/back", {.status = 302, .location = "http://127.0.0.1:1/"}}});
    std::string framesPage = "<!doctype html><iframe id=f src='" + outside.base() + "/frame'></iframe>"
                             "<a id=out href='" + outside.base() + "/page'>out</a>"
                             "<a id=back href='" + outside.base() + "/back'>back</a>"
                             "<a id=away href='/away'>away</a>"
                             "<form id=post method=post action='" + outside.base() + "/post'><input name=x value=1></form>";
    Site local("127.0.0.1", 0, {{"/frames", {.body = framesPage}},
                                {"/away", {.status = 302, .location = outside.base() + "/page?redirected"}}});
    showMain();
    loadAndWait(local.base() + "/frames");

    // Each way out ends in the browser with its address, at once, and the page stays.
    const std::vector<std::pair<std::string, std::string>> ways = {
        {"document.getElementById('out').click()", outside.base() + "/page"},
        {"document.getElementById('post').submit()", outside.base() + "/post"},
        {"document.getElementById('back').click()", outside.base() + "/back"},
        {"document.getElementById('away').click()", outside.base() + "/page?redirected"},
        {"location.href = 'http://127.0.0.3:59999/unreachable'", "http://127.0.0.3:59999/unreachable"},
    };
    std::vector<std::string> expected;
    for (const auto& [script, address] : ways) {
        evaluate(script + "; 'going'");
        expected.push_back(address);
        ASSERT_TRUE(pump([&] { return opened().size() >= expected.size(); })) << script;
        EXPECT_EQ(opened(), expected) << script;
        EXPECT_EQ(view->url()->string(), local.base() + "/frames") << script;
    }
    EXPECT_EQ(evaluate("document.getElementById('out').textContent"), std::optional<std::string>("out"));
    // The frame is not shown, and neither it nor any link ever reached the outside site: no
    // cookie stored or sent, no Referer, no one-time link spent, no redirect followed.
    EXPECT_EQ(evaluate("(() => { try { return String(frames[0].document.body.textContent) } catch (e) { return 'outside' } })()"),
              std::optional<std::string>(""));
    EXPECT_EQ(outside.requests(), std::vector<std::string>{});
    EXPECT_EQ(local.requests(), (std::vector<std::string>{"GET /frames", "GET /away"}));
}

// A server that takes the connection and never answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0)
            throw std::runtime_error("no silent server");
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd_); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(WebKitViews, APageThatFailsToLoadShowsTheFailedPageThatReloadsIt) {
    SilentServer silent;
    int closedPort = 0;
    {
        Site gone("127.0.0.1", 0, {});
        closedPort = gone.port();
    }
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    showMain();
    const std::string failedTitle = Texts::get("page.failedTitle");
    // Refused at once, and never answered within the load's time-out.
    for (const auto& [address, timeout] : {std::pair{unreachable, 60.0}, std::pair{silent.base() + "/", 0.5}}) {
        view->load(*Url::parse(address), timeout);
        ASSERT_TRUE(pump([&] {
            return evaluate("document.title + ' ' + document.getElementById('reload').href") == failedTitle + " " + address;
        })) << address;
        EXPECT_EQ(evaluate("document.getElementById('reload').textContent"), std::optional<std::string>("Neu laden"));
        // Not taken for the failed address, so that showing the window loads it again.
        EXPECT_NE(view->url()->string(), address);
    }

    // The server is back: the page's own action loads the address again.
    Page attachment{.type = "application/pdf", .body = "%PDF-1.4"};
    attachment.headers.emplace("Content-Disposition", "attachment; filename=\"brief.pdf\"");
    Site back("127.0.0.1", closedPort, {{"/", {.body = "<!doctype html><title>wieder da</title>"}}, {"/brief", attachment}});
    evaluate("location.href = " + nlohmann::json(unreachable).dump() + "; 'reloading'");
    ASSERT_TRUE(pump([&] { return evaluate("document.title") == std::optional<std::string>("wieder da"); }));
    EXPECT_EQ(view->url()->string(), unreachable);

    // A load that became a download is over: its time-out does not fire later. The time-out leaves
    // a loaded machine room to start the download; the wait after it outlasts it.
    fs::create_directories(home / "Downloads");
    view->load(*Url::parse(back.base() + "/brief"), 4.0);
    ASSERT_TRUE(pump([&] { return !platform.work.openedUrls.empty(); }));
    pump([] { return false; }, 5.0);
    EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("wieder da"));
}

// The engine's own credentials dialog is a child of the view, over the page.
int childrenOf(WebView& view) {
    int children = 0;
    gtk_container_forall(GTK_CONTAINER(dynamic_cast<WebKitView&>(view).webKitWebView()),
                         [](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }, &children);
    return children;
}

TEST_F(WebKitViews, CredentialsAreAskedForOnlyWhereTheControllerAllows) {
    Page locked{.body = "locked"};
    locked.status = 401;
    locked.headers.emplace("WWW-Authenticate", "Basic realm=\"Geben Sie Ihr Praxis-Passwort ein\"");
    Site otherPort("127.0.0.1", 0, {{"/locked", locked}});
    Site server("127.0.0.1", localPort, {{"/locked", locked}});
    showMain();
    const int plain = childrenOf(*view);

    loadAndWait(otherPort.base() + "/locked");
    // The challenge came from another origin than the local server's: refused, so the server's
    // answer is shown, no dialog opened and nothing was sent again with credentials.
    ASSERT_EQ(app->challenges.size(), 1u);
    EXPECT_EQ(originText(app->challenges[0]), otherPort.base());
    EXPECT_EQ(evaluate("document.body.textContent"), std::optional<std::string>("locked"));
    EXPECT_EQ(otherPort.requests(), std::vector<std::string>{"GET /locked"});
    EXPECT_EQ(otherPort.authorizations(), 0);
    EXPECT_EQ(childrenOf(*view), plain);

    // The local server's own challenge is the engine's to ask.
    view->load(*Url::parse(server.base() + "/locked"), 60);
    ASSERT_TRUE(pump([&] { return childrenOf(*view) > plain; }));
    EXPECT_EQ(originText(app->challenges.back()), server.base());
}

TEST_F(WebKitViews, LinksTheEngineCannotShowKeepThePage) {
    std::string page = "<!doctype html><title>Formular</title><input id=work value=ungespeichert>"
                       "<a id=mail href='mailto:praxis@example.org'>m</a><a id=other href='x-unknown-app:run'>x</a>";
    Site local("127.0.0.1", 0, {{"/start", {.body = page}}});
    showMain();
    loadAndWait(local.base() + "/start");
    for (const char* link : {"mail", "other"}) {
        size_t actions = app->actions.size();
        evaluate(std::string("document.getElementById('") + link + "').click(); 'clicked'");
        ASSERT_TRUE(pump([&] { return app->actions.size() > actions; })) << link;
        pump([] { return false; }, 0.5);
        EXPECT_EQ(evaluate("document.title + ' ' + document.getElementById('work').value"),
                  std::optional<std::string>("Formular ungespeichert")) << link;
        EXPECT_EQ(view->url()->string(), local.base() + "/start") << link;
    }
    // The mail link went to the desktop's mail handler only if the user clicked it.
    for (const auto& address : opened()) EXPECT_EQ(address, "mailto:praxis@example.org");
    EXPECT_EQ(opened().empty(), !app->actions[app->actions.size() - 2].isUserGesture);
}

TEST_F(WebKitViews, NewWindowRequestsAreRoutedOnce) {
    Site outside("127.0.0.2", 0, {{"/popup", {.body = "popup"}}, {"/stolen", {.body = "x"}}});
    std::string page = "<!doctype html><title>Start</title><a id=blank target=_blank href='/rechnung'>r</a>";
    Site local("127.0.0.1", 0, {{"/start", {.body = page}}, {"/rechnung", {.body = "invoice"}},
                                {"/termin", {.body = "calendar"}}, {"/data", {.type = "application/json", .body = "{}"}}});
    showMain();
    loadAndWait(local.base() + "/start");

    // Script-opened windows reach the rule too: after a timer and after a request, not only
    // from a click.
    evaluate("document.getElementById('blank').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return app->current(WindowKind::Invoice) != nullptr; }));
    evaluate("setTimeout(() => window.open('/termin?timer'), 50); 'later'");
    evaluate("fetch('/data').then(() => window.open('/rechnung?fetched')); 'later'");
    auto* invoiceView = dynamic_cast<test::TestWebView*>(app->current(WindowKind::Invoice)->webView());
    ASSERT_NE(invoiceView, nullptr);
    ASSERT_TRUE(pump([&] { return invoiceView->loads.size() >= 3; }));

    // Script, file and data addresses open nothing and run nowhere.
    const std::string theft = "fetch('" + outside.base() + "/stolen?' + document.title)";
    for (const std::string& address : {"javascript:" + theft, std::string("file:///etc/os-release"),
                                       "data:text/html,<script>" + theft + "</script>", std::string("about:blank")}) {
        evaluate("String(window.open(" + nlohmann::json(address).dump() + "))");
    }
    // Windows for the browser need a press of the user's: a script on its own opens none.
    evaluate("for (let i = 0; i < 40; i++) window.open('" + outside.base() + "/popup?' + i); 'opened'");
    evaluate("String(window.open('/test-call/'))");
    pump([] { return false; }, 0.5);
    EXPECT_EQ(opened(), std::vector<std::string>{});

    std::vector<std::string> loads;
    for (const auto& load : invoiceView->loads) loads.push_back(load.string());
    std::sort(loads.begin() + 1, loads.end());  // the timer and the request may finish in either order
    EXPECT_EQ(loads, (std::vector<std::string>{local.base() + "/rechnung", local.base() + "/rechnung?fetched",
                                                local.base() + "/termin?timer"}));
    EXPECT_EQ(outside.requests(), std::vector<std::string>{});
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

    // A second download with no press of the user's since the first is saved, not opened.
    evaluate("document.getElementById('d').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return fs::exists(downloads / "notiz.txt") && test::readFile(downloads / "notiz.txt") == "note"; }));
    pump([] { return false; }, 0.5);
    EXPECT_EQ(platform.work.openedUrls.size(), 1u);

    // After a press in the view, the download it starts opens.
    press();
    evaluate("document.getElementById('a').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return platform.work.openedUrls.size() >= 2; }));
    EXPECT_EQ(platform.work.openedUrls[1], Url::fromFilePath(downloads / "befund 3.pdf"));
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
    // The second dialog came right after the first: it offered to stop the page's dialogs, and
    // its second button took that offer. A new page asks again.
    EXPECT_EQ(platform.alerts[1].buttons.size(), 3u);
    loadAndWait(local.base() + "/start");

    platform.alertAnswers.push_back({alertFirstButtonReturn, "Müller"});
    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, "x"});
    EXPECT_EQ(evaluate("String(prompt('Name?', 'Meier'))"), std::optional<std::string>("Müller"));
    EXPECT_EQ(platform.alerts.back().textField, std::optional<std::string>("Meier"));
    EXPECT_EQ(evaluate("String(prompt('Name?'))"), std::optional<std::string>("null"));
}

TEST_F(WebKitViews, ScreenCaptureIsRefusedCameraIsGranted) {
    Site local("127.0.0.1", 0, {{"/call", {.body = "<!doctype html><title>call</title>"}}});
    showMain();
    WebKitWebView* engineView = dynamic_cast<WebKitView&>(*view).webKitWebView();
    WebKitSettings* settings = webkit_web_view_get_settings(engineView);
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // Screen capture is behind a switch of the engine's; the host must refuse it anyway.
    g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string(webkit_feature_get_identifier(feature)) == "ScreenCaptureEnabled")
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    loadAndWait(local.base() + "/call");

    const std::string outcome = "window.outcome = 'pending'; navigator.mediaDevices.%s.then("
                                "s => { s.getTracks().forEach(t => t.stop()); outcome = 'granted'; },"
                                "e => { outcome = 'refused ' + e.name; }); 'asked'";
    auto ask = [&](const std::string& call) {
        std::string script = outcome;
        script.replace(script.find("%s"), 2, call);
        evaluate(script);
        std::optional<std::string> result;
        EXPECT_TRUE(pump([&] { result = evaluate("outcome"); return result != std::optional<std::string>("pending"); }))
            << call;
        return result.value_or("");
    };
    EXPECT_EQ(ask("getUserMedia({video: true, audio: true})"), "granted");
    EXPECT_EQ(ask("getDisplayMedia({video: true})"), "refused NotAllowedError");
    EXPECT_EQ(app->captures, (std::vector<MediaCaptureType>{MediaCaptureType::CameraAndMicrophone,
                                                           MediaCaptureType::Display}));
}

TEST_F(WebKitViews, TheDisplayViewShowsItsOwnFailedPage) {
    SilentServer silent;
    int closedPort = 0;
    {
        Site gone("127.0.0.1", 0, {});
        closedPort = gone.port();
    }
    view = show(displayWebView());
    const std::string failedTitle = Texts::get("page.failedTitle");
    for (const auto& [address, timeout] : {std::pair{"http://127.0.0.1:" + std::to_string(closedPort) + "/anzeige", 60.0},
                                           std::pair{silent.base() + "/anzeige", 0.5}}) {
        view->load(*Url::parse(address), timeout);
        ASSERT_TRUE(pump([&] {
            return evaluate("document.title + ' ' + document.querySelectorAll('a, script').length") ==
                   failedTitle + " 0";
        })) << address;
    }
    EXPECT_TRUE(platform.alerts.empty());
    EXPECT_EQ(app->finished, 0);
}

TEST_F(WebKitViews, APageAskingInALoopIsStoppedUntilItLoadsAgain) {
    Site local("127.0.0.1", 0, {{"/start", {.body = "<!doctype html><title>t</title>"}}});
    showMain();
    loadAndWait(local.base() + "/start");

    platform.alertAnswers.push_back({alertFirstButtonReturn, ""});      // "Weiter"
    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, ""});  // "no more dialogs"
    EXPECT_EQ(evaluate("let yes = 0; for (let i = 0; i < 1000; i++) if (confirm('Nochmal?')) yes++;"
                       "String(yes) + ' ' + String(prompt('Name?', 'x'))"),
              std::optional<std::string>("1 null"));
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].buttons.size(), 3u);

    loadAndWait(local.base() + "/start");
    EXPECT_EQ(evaluate("String(confirm('Wieder da?'))"), std::optional<std::string>("true"));
    EXPECT_EQ(platform.alerts.size(), 3u);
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

TEST_F(WebKitViews, EachWindowHasAWebProcessOfItsOwnAndKeepsItsHandlers) {
    Site local("127.0.0.1", 0, {{"/page", {.body = "<!doctype html><title>p</title>"}}});
    const std::string page = local.base() + "/page";
    auto titled = [&](WebView& target) {
        return pump([&] { return evaluate("document.title", &target) == std::optional<std::string>("p"); });
    };
    auto windowFor = [](WebView& target) {
        GtkWidget* holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(holder), dynamic_cast<NativeView&>(target).widget());
        gtk_widget_show_all(holder);
        return holder;
    };
    // Views of earlier tests are gone; so are their processes, soon.
    ASSERT_TRUE(pump([&] { return webProcesses() == 0; })) << webProcesses();
    const int before = 0;
    showMain();
    loadAndWait(page);
    ASSERT_TRUE(pump([&] { return webProcesses() == before + 1; })) << webProcesses();

    // The display's view has a process of its own, and no message handler.
    auto display = createWebKitWebView({nullptr, std::nullopt});
    GtkWidget* displayWindow = windowFor(*display);
    display->load(*Url::parse(page), 60);
    ASSERT_TRUE(titled(*display));
    EXPECT_EQ(webProcesses(), before + 2);
    const char* handler = "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillora)";
    EXPECT_EQ(evaluate(handler, display.get()), std::optional<std::string>("undefined"));
    EXPECT_EQ(evaluate(handler), std::optional<std::string>("object"));

    // So has the invoice view, and its process ends with the view.
    auto invoice = createWebKitWebView(governedWebView(app.get(), std::nullopt));
    GtkWidget* invoiceWindow = windowFor(*invoice);
    invoice->load(*Url::parse(page), 60);
    ASSERT_TRUE(titled(*invoice));
    EXPECT_EQ(webProcesses(), before + 3);
    invoice.reset();
    gtk_widget_destroy(invoiceWindow);
    EXPECT_TRUE(pump([&] { return webProcesses() == before + 2; })) << webProcesses();

    display.reset();
    gtk_widget_destroy(displayWindow);
    EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("p")) << "the main page lives on";
}

// Runs `action` once, when the view's load first reaches `event` (after the view's own handler).
class LoadStageHook {
public:
    LoadStageHook(WebView& view, std::optional<WebKitLoadEvent> event, std::function<void()> action)
        : event_(event), action_(std::move(action)), view_(dynamic_cast<WebKitView&>(view).webKitWebView()) {
        g_signal_connect(view_, "load-changed", G_CALLBACK(onChanged), this);
    }
    ~LoadStageHook() { g_signal_handlers_disconnect_by_data(view_, this); }
    LoadStageHook(const LoadStageHook&) = delete;
    LoadStageHook& operator=(const LoadStageHook&) = delete;

private:
    static void onChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<LoadStageHook*>(data);
        if (self->event_ != event || !self->action_) return;
        std::exchange(self->action_, nullptr)();
    }
    std::optional<WebKitLoadEvent> event_;
    std::function<void()> action_;
    WebKitWebView* view_;
};

// The moments, relative to the prewarm's empty document, at which something happens to the view.
struct BlankMoment {
    const char* name;
    std::optional<WebKitLoadEvent> event;  // none: at once, before the empty document starts
};

const std::vector<BlankMoment> blankMoments = {
    {"at once", std::nullopt},
    {"as the empty document starts", WEBKIT_LOAD_STARTED},
    {"as it commits", WEBKIT_LOAD_COMMITTED},
    {"once it has finished", WEBKIT_LOAD_FINISHED},
};

std::vector<std::string> realPageEvents(const std::string& page) {
    return {"action " + page, "response " + page, "commit", "finish " + page};
}

TEST_F(WebKitViews, APrewarmedViewReportsOnlyTheRealPageOnceAndInOrder) {
    Site local("127.0.0.1", 0, {{"/start", {.body = "<!doctype html><title>start</title>"}}});
    const std::string page = local.base() + "/start";
    for (const auto& moment : blankMoments) {
        SCOPED_TRACE(moment.name);
        ASSERT_TRUE(showNewMain()) << webProcesses();

        std::optional<Url> addressWhenAsked = Url::parse("http://unset/");
        std::set<pid_t> processesWhenAsked;
        auto ask = [&] {
            addressWhenAsked = view->url();
            processesWhenAsked = webProcessIds();
            view->load(*Url::parse(page), 60);
        };
        LoadStageHook hook(*view, moment.event, ask);
        view->prewarm();
        if (!moment.event) ask();
        ASSERT_TRUE(pump([&] { return app->finished > 0; }));
        // Late events of the empty document would come now.
        pump([] { return false; }, 0.5);

        EXPECT_EQ(app->events, realPageEvents(page));
        EXPECT_EQ(addressWhenAsked, std::nullopt) << "the empty document is no address of the page's";
        EXPECT_EQ(view->url()->string(), page);
        EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("start"));
        // The page runs in the process the prewarm started.
        EXPECT_EQ(webProcessIds().size(), 1u);
        if (moment.event) {
            EXPECT_EQ(webProcessIds(), processesWhenAsked);
        }
    }
}

// What the window shows, pixel by pixel.
std::string pixelsOf(GtkWidget* window) {
    GdkWindow* surface = gtk_widget_get_window(window);
    g_autoptr(GdkPixbuf) shot =
        gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    if (!shot) return "";
    const guint8* data = gdk_pixbuf_read_pixels(shot);
    gsize size = static_cast<gsize>(gdk_pixbuf_get_rowstride(shot)) * static_cast<gsize>(gdk_pixbuf_get_height(shot));
    return std::string(reinterpret_cast<const char*>(data), size);
}

TEST_F(WebKitViews, AViewWhoseContentRulesWerePreparedStartsItsPageAtOnce) {
    Site site("127.0.0.1", 0, {{"/start", {.body = "<!doctype html><title>bereit</title>"}}});
    const Url page = *Url::parse(site.base() + "/start");
    // Rule sets of their own: no other test has had them read or compiled in this process.
    auto rulesNamed = [](const std::string& name) {
        return R"([{"trigger":{"url-filter":")" + name + R"("},"action":{"type":"block"}}])";
    };
    WebViewConfiguration configuration = governedWebView(app.get(), "quillora");

    // Not prepared: the page waits until the view's rules are compiled.
    configuration.contentRules = rulesNamed("never-prepared-rules");
    view = show(configuration);
    view->load(page, 60);
    EXPECT_EQ(view->url(), std::nullopt) << "the page went before the view's content rules were in";
    ASSERT_TRUE(pump([&] { return app->finished > 0; }));

    TearDown();
    window = nullptr;
    app->finished = 0;
    bool prepared = false;
    configuration.contentRules = rulesNamed("prepared-rules");
    prepareContentRules(*configuration.contentRules, [&] { prepared = true; });
    ASSERT_TRUE(pump([&] { return prepared; }));
    view = show(configuration);
    view->load(page, 60);
    EXPECT_EQ(view->url(), std::optional<Url>(page)) << "a view whose rules were ready still held its page back";
    ASSERT_TRUE(pump([&] { return app->finished > 0; }));
    EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("bereit"));
}

TEST_F(WebKitViews, APrewarmedViewShowsNothingElseUntilASlowPageArrivesOrFails) {
    Site slow("127.0.0.1", 0, {{"/start", {.body = "<!doctype html><title>spät</title>", .delayMs = 2000}}});
    const std::string page = slow.base() + "/start";
    // What the window shows once its drawing has settled: two looks 100 ms apart that agree, since
    // on a loaded machine a look can fall between the frames of the window's first drawing.
    auto settledPixels = [&] {
        std::string last = pixelsOf(window);
        for (int look = 0; look < 50; ++look) {
            pump([] { return false; }, 0.1);
            std::string now = pixelsOf(window);
            if (now == last) return now;
            last = std::move(now);
        }
        return last;
    };
    showMain();
    pump([] { return false; }, 0.5);
    const std::string unloaded = settledPixels();
    ASSERT_FALSE(unloaded.empty());

    // The server is slow to become ready: the page is asked for only seconds later. Meanwhile the
    // window shows what a view that has loaded nothing shows, and the controller hears nothing.
    view->prewarm();
    pump([] { return false; }, 2.0);
    EXPECT_EQ(webProcesses(), 1) << "the prewarm started the web process";
    EXPECT_EQ(app->events, std::vector<std::string>{});
    EXPECT_EQ(view->url(), std::nullopt);
    EXPECT_TRUE(settledPixels() == unloaded) << "the window shows something else than before the prewarm";

    // The page itself takes seconds to answer: no error page and no other page before it.
    view->load(*Url::parse(page), 60);
    pump([] { return false; }, 1.0);
    EXPECT_EQ(app->events, std::vector<std::string>{"action " + page});
    EXPECT_TRUE(settledPixels() == unloaded);
    ASSERT_TRUE(pump([&] { return app->finished > 0; }));
    pump([] { return false; }, 0.3);
    EXPECT_EQ(app->events, realPageEvents(page));
    EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("spät"));
}

TEST_F(WebKitViews, APrewarmedViewFailsAsAViewWithoutOneWhenThePageNeverAnswers) {
    SilentServer silent;
    const std::string page = silent.base() + "/";
    const std::string failedTitle = Texts::get("page.failedTitle");
    // First without a prewarm: what the controller hears then is what it must hear with one.
    std::optional<std::vector<std::string>> withoutPrewarm;
    std::vector<std::optional<BlankMoment>> moments = {std::nullopt};
    moments.insert(moments.end(), blankMoments.begin(), blankMoments.end());
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment ? moment->name : "without a prewarm");
        ASSERT_TRUE(showNewMain()) << webProcesses();
        // The time-out counts from the request, also while the request waits for the prewarm.
        auto ask = [&] { view->load(*Url::parse(page), 1.0); };
        std::optional<LoadStageHook> hook;
        if (moment) {
            hook.emplace(*view, moment->event, ask);
            view->prewarm();
        }
        if (!moment || !moment->event) ask();
        ASSERT_TRUE(pump([&] {
            return evaluate("document.title + ' ' + document.getElementById('reload').href") == failedTitle + " " + page;
        }));
        pump([] { return false; }, 1.5);
        EXPECT_EQ(evaluate("document.title"), std::optional<std::string>(failedTitle));
        if (!withoutPrewarm) {
            ASSERT_EQ(std::count(app->events.begin(), app->events.end(), "fail " + page), 1) << "the reference";
            withoutPrewarm = app->events;
        }
        EXPECT_EQ(app->events, *withoutPrewarm);
    }
}

// Ends the web processes below this one as the engine's crash would.
void killWebProcesses() {
    for (pid_t process : webProcessIds()) kill(process, SIGKILL);
}

TEST_F(WebKitViews, AWebProcessThatEndsDuringThePrewarmStillEndsWithTheRealPage) {
    Site local("127.0.0.1", 0, {{"/start", {.body = "<!doctype html><title>start</title>"}}});
    const std::string page = local.base() + "/start";
    struct Ending {
        const char* name;
        std::optional<WebKitLoadEvent> event;
        bool killed;  // else ended through the engine's own call
    };
    const std::vector<Ending> endings = {
        {"ended by the engine as the empty document starts", WEBKIT_LOAD_STARTED, false},
        {"killed as the empty document starts", WEBKIT_LOAD_STARTED, true},
        {"killed as it commits", WEBKIT_LOAD_COMMITTED, true},
        {"ended by the engine as it commits", WEBKIT_LOAD_COMMITTED, false},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ASSERT_TRUE(showNewMain()) << webProcesses();
        std::set<pid_t> ended;
        LoadStageHook hook(*view, ending.event, [&] {
            ended = webProcessIds();
            if (ending.killed) killWebProcesses();
            else webkit_web_view_terminate_web_process(dynamic_cast<WebKitView&>(*view).webKitWebView());
        });
        view->prewarm();
        view->load(*Url::parse(page), 60);
        ASSERT_TRUE(pump([&] { return app->finished > 0; }));
        pump([] { return false; }, 0.5);

        EXPECT_EQ(app->events, realPageEvents(page));
        EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("start"));
        EXPECT_EQ(ended.size(), 1u);
        for (pid_t process : ended) {
            EXPECT_EQ(webProcessIds().count(process), 0u) << "the page runs in a new process";
        }
    }
}

// The main page counts and tells the local server each step.
const char* countingPage = "<!doctype html><title>count</title><script>let n = 0;"
                           "setInterval(() => fetch('/tick?' + (++n)), 50);</script>";

class WindowsApart : public WebKitViews {
protected:
    // A view in a window of its own, as the windows hold theirs.
    std::shared_ptr<WebView> showApart(const WebViewConfiguration& configuration) {
        auto created = createWebKitWebView(configuration);
        GtkWidget* holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(holder), dynamic_cast<NativeView&>(*created).widget());
        gtk_widget_show_all(holder);
        holders.push_back(holder);
        return created;
    }
    void TearDown() override {
        others.clear();
        for (GtkWidget* holder : holders) gtk_widget_destroy(holder);
        WebKitViews::TearDown();
    }
    // The web process that started since `before`.
    pid_t newProcess(const std::set<pid_t>& before) {
        pid_t found = 0;
        pump([&] {
            for (pid_t process : webProcessIds())
                if (!before.count(process)) found = process;
            return found != 0;
        });
        return found;
    }
    // Whether the main page's count goes on for a while.
    bool counting(Site& local) {
        int start = local.count("GET /tick");
        return pump([&] { return local.count("GET /tick") >= start + 5; }, 10);
    }
    WebViewConfiguration mainWithRecovery() {
        WebViewConfiguration configuration = governedWebView(app.get(), "quillora");
        configuration.processEnded = [this](WebView& ended, const std::string& reason) {
            app->webProcessEnded(WindowKind::Main, ended, reason);
        };
        return configuration;
    }
    std::vector<GtkWidget*> holders;
    std::vector<std::shared_ptr<WebView>> others;
};

TEST_F(WindowsApart, ASpinningOrKilledDisplayLeavesTheMainPageCounting) {
    Site local("127.0.0.1", 0, {{"/count", {.body = countingPage}},
                                {"/spin", {.body = "<!doctype html><title>spin</title><script>"
                                                   "setTimeout(() => { for (;;) {} }, 100);</script>"}}});
    showMain();
    loadAndWait(local.base() + "/count");
    ASSERT_TRUE(counting(local));

    auto before = webProcessIds();
    auto display = showApart(displayWebView());
    others.push_back(display);
    display->load(*Url::parse(local.base() + "/spin"), 60);
    pid_t displayProcess = newProcess(before);
    ASSERT_NE(displayProcess, 0);
    ASSERT_TRUE(pump([&] { return local.count("GET /spin") == 1; }));
    pump([] { return false; }, 0.5);
    EXPECT_TRUE(counting(local)) << "the display's endless loop holds only its own process";
    EXPECT_EQ(evaluate("document.title"), std::optional<std::string>("count"));

    ASSERT_EQ(::kill(displayProcess, SIGKILL), 0);
    pump([] { return false; }, 0.5);
    EXPECT_TRUE(counting(local)) << "the display's end is not the main page's";
}

TEST_F(WindowsApart, AKilledMainProcessBringsThePageBackOnceAndThenTheFailedPage) {
    Site local("127.0.0.1", 0, {{"/count", {.body = countingPage}}});
    test::RecordingLog log;
    auto before = webProcessIds();
    view = show(mainWithRecovery());
    loadAndWait(local.base() + "/count");
    pid_t first = newProcess(before);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(counting(local));

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(pump([&] { return local.count("GET /count") == 2; })) << "the page loads again by itself";
    EXPECT_TRUE(counting(local));
    EXPECT_TRUE(log.has(LogLevel::warning, "web", "main window ended (crashed or was killed); its page loads again"));

    pid_t second = newProcess({first});
    ASSERT_NE(second, 0);
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    const std::string failedTitle = Texts::get("page.failedTitle");
    ASSERT_TRUE(pump([&] { return evaluate("document.title") == std::optional<std::string>(failedTitle); }));
    EXPECT_EQ(local.count("GET /count"), 2) << "no loop";
    EXPECT_TRUE(log.has(LogLevel::warning, "web", "main window ended again soon"));
    EXPECT_EQ(evaluate("document.getElementById('reload').href"), std::optional<std::string>(local.base() + "/count"));
}

TEST_F(WindowsApart, TheDisplayRefusesOutsidePagesAndOutsideDocumentsGetNoCookies) {
    Site outside("127.0.0.2", 0, {{"/page", {.body = "<!doctype html><title>outside</title>"}}});
    const std::string attack = "<!doctype html><title>outside</title><body>"
                               "<form id=f method=post action='" + std::string("http://127.0.0.1:") +
                               std::to_string(localPort) + "/form'></form><script>"
                               "new Image().src = 'http://127.0.0.1:" + std::to_string(localPort) + "/image';"
                               "fetch('http://127.0.0.1:" + std::to_string(localPort) +
                               "/nocors', {method: 'POST', mode: 'no-cors', body: 'x'});</script>";
    Site attacker("127.0.0.3", 0, {{"/attack", {.body = attack}}});
    Site local("127.0.0.1", localPort, {{"/anzeige", {.body = "<!doctype html><title>a</title>"}},
                                        {"/signin", {.body = "<title>in</title>", .headers = {{"Set-Cookie", "sid=secret; Path=/"}}}},
                                        {"/image", {}}, {"/nocors", {}}, {"/form", {}}});
    test::RecordingLog log;
    auto display = showApart(displayWebView());
    others.push_back(display);
    display->load(*Url::parse(local.base() + "/anzeige"), 60);
    ASSERT_TRUE(pump([&] { return evaluate("document.title", display.get()) == std::optional<std::string>("a"); }));
    for (const std::string& script : {"location.href = '" + outside.base() + "/page'",
                                      "document.body.innerHTML = \"<iframe src='" + outside.base() + "/page'></iframe>\""}) {
        evaluate(script + "; 'asked'", display.get());
        pump([] { return false; }, 1);
    }
    EXPECT_TRUE(outside.requests().empty());
    EXPECT_EQ(evaluate("document.title", display.get()), std::optional<std::string>("a")) << "the page stays";
    EXPECT_TRUE(opened().empty()) << "nothing is handed to the browser";
    EXPECT_TRUE(log.has(LogLevel::info, "web", "the display dropped an outside address of 127.0.0.2"));

    // Signed in to the local server, a document of another site makes its requests there.
    showMain();
    loadAndWait(local.base() + "/signin");
    auto plain = showApart({nullptr, std::nullopt});
    others.push_back(plain);
    plain->load(*Url::parse(attacker.base() + "/attack"), 60);
    ASSERT_TRUE(pump([&] { return local.count("GET /image") == 1 && local.count("POST /nocors") == 1; }));
    EXPECT_EQ(local.withCookies(), std::vector<std::string>{}) << "no request of it carries the application's cookie";
}

TEST_F(WindowsApart, PickPdfAndAChooserInOneHandlerAlwaysGiveThePdfChooser) {
    Site local("127.0.0.1", localPort,
               {{"/upload", {.body = "<!doctype html><title>u</title><input type=file id=f>"
                                     "<button id=b onclick=\"webkit.messageHandlers.quillora.postMessage('pick-pdf');"
                                     " f.click()\">PDF</button>"}}});
    showMain();
    loadAndWait(local.base() + "/upload");
    const std::vector<std::string> pdf = {"application/pdf"};
    int pdfChoosers = 0;
    for (int i = 0; i < 20; ++i) {
        size_t before = platform.panels.size();
        evaluate("document.getElementById('b').click(); 'clicked'");
        ASSERT_TRUE(pump([&] { return platform.panels.size() > before; })) << "try " << i;
        if (platform.panels.back().panel.allowedContentTypes == pdf) ++pdfChoosers;
        platform.panels.back().completion(std::nullopt);
    }
    EXPECT_EQ(pdfChoosers, 20);

    // The next chooser, asked for without the message, is the usual one.
    size_t before = platform.panels.size();
    evaluate("document.getElementById('f').click(); 'clicked'");
    ASSERT_TRUE(pump([&] { return platform.panels.size() > before; }));
    EXPECT_NE(platform.panels.back().panel.allowedContentTypes, pdf);
    platform.panels.back().completion(std::nullopt);
}

TEST_F(WindowsApart, ThirtyInstallUpdatesFromAPageReachTheUpdaterOnce) {
    Site local("127.0.0.1", localPort, {{"/page", {.body = "<!doctype html><title>p</title>"}}});
    showMain();
    loadAndWait(local.base() + "/page");
    size_t heard = app->messages.size();
    evaluate("for (let i = 0; i < 30; i++) window.webkit.messageHandlers.quillora.postMessage('install-update'); 'sent'");
    ASSERT_TRUE(pump([&] { return app->messages.size() == heard + 30; }));
    EXPECT_EQ(updateRequests, 1);
}

} // namespace
} // namespace quillora
