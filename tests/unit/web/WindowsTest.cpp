#include <gtest/gtest.h>
#include <httplib.h>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include "support/RecordingLog.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlatform.h"
#include "support/HttpTestServers.h"
#include "texts/Texts.h"
#include "unit/web/WiredWindows.h"
#include "web/WebWindows.h"

namespace quillora {
namespace {

using test::TestPlatform;
using test::TestWebView;
using test::TestWindow;

// The local server on a free port, answering the readiness probe as ready.
class ReadyServer {
public:
    ReadyServer() {
        server_.Get("/v1/workstation", [this](const httplib::Request&, httplib::Response& response) {
            ++probes;
            response.set_content(R"({"lanWorkstationsEnabled":false})", "application/json");
        });
        quillora::test::closeEachConnectionAfterOneAnswer(server_);
        port = server_.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("no free port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~ReadyServer() {
        server_.stop();
        thread_.join();
    }
    std::atomic<int> probes{0};
    int port = 0;

private:
    httplib::Server server_;
    std::thread thread_;
};

// Takes well-formed addresses only: the parse result is dereferenced without a check.
Url url(const std::string& text) { return *Url::parse(text); }

class WindowsTest : public ::testing::Test {
protected:
    // The order of these members matters: the addresses need the server's port, and the delegate
    // needs the platform, the address and the menu counter. Destruction runs backwards, so the
    // fixture lets go of the delegate before the server and the platform end.
    TestPlatform platform;
    ReadyServer server;
    // The local server's address by number and by name.
    std::string local = "http://127.0.0.1:" + std::to_string(server.port);
    std::string localName = "http://localhost:" + std::to_string(server.port);
    // How often the windows asked for the application's main menu to be put in place.
    int mainMenuRequests = 0;
    std::shared_ptr<WebWindows> delegate =
        test::wiredWindows(platform, url(local + "/"), [this] { ++mainMenuRequests; });

    // Gives the test double behind a window, or null if there is no window or it is of another
    // type. The raw pointer owns nothing.
    TestWindow* windowOf(const std::shared_ptr<Window>& window) { return dynamic_cast<TestWindow*>(window.get()); }
    // Accepts a missing window, and gives null too when the window holds no view, as after a close
    // that released it.
    TestWebView* viewOf(const std::shared_ptr<Window>& window) {
        return window ? dynamic_cast<TestWebView*>(window->webView()) : nullptr;
    }
    // Runs queued work until the condition holds and reports whether it did, so a page that never
    // loads fails the assertion and does not hang the test.
    bool pumpUntil(const std::function<bool()>& done) { return platform.queue.runUntil(done, 20); }
};

TEST_F(WindowsTest, MainWindowIsBuiltOnceAndLoadsTheBasePageWhenTheServerIsReady) {
    platform.app.screenList = {Screen{Rect{0, 0, 1000, 700}}};
    delegate->showWindow();

    auto* window = windowOf(delegate->current(WindowKind::Main));
    ASSERT_TRUE(window);
    EXPECT_EQ(platform.webViewPreparations, std::vector<size_t>{0}) << "web views are prepared before the window is made";
    EXPECT_EQ(window->windowTitle, "Quillora");
    EXPECT_EQ(window->content.size(), (Size{936, 636}));
    EXPECT_EQ(window->minSize, (Size{880, 636}));
    EXPECT_EQ(window->centerings, 1);
    EXPECT_EQ(window->delegate, delegate.get());
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->movedToCurrentWorkspace);
    EXPECT_EQ(platform.app.taskbarEntry, TaskbarEntry::Shown);
    EXPECT_EQ(platform.app.activations, 1);
    EXPECT_GE(mainMenuRequests, 1);

    auto* view = viewOf(delegate->current(WindowKind::Main));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->configuration.delegate, delegate.get());
    EXPECT_EQ(view->configuration.messageHandlerName, "quillora");
    EXPECT_TRUE(view->loads.empty()) << "the page waits for the server";
    EXPECT_TRUE(view->prewarms.empty()) << "the web process starts once the window is on the screen";
    ASSERT_TRUE(pumpUntil([&] { return !view->loads.empty(); }));
    EXPECT_EQ(view->prewarms, std::vector<size_t>{0}) << "the web process started while the server was probed";
    EXPECT_EQ(view->loads, std::vector<Url>{url(local + "/")});
    EXPECT_EQ(view->loadTimeouts, std::vector<double>{60});

    delegate->showWindow();
    EXPECT_EQ(platform.windows.size(), 1u);
    EXPECT_EQ(platform.webViews.size(), 1u);
    EXPECT_EQ(view->prewarms, std::vector<size_t>{0}) << "a view already made has its process";
}

TEST_F(WindowsTest, MainWindowUsesTheMainScreenNotTheFirst) {
    platform.app.screenList = {Screen{Rect{0, 0, 1920, 1080}}, Screen{Rect{1920, 0, 700, 500}}};
    // The second screen becomes the main one. Its 700x500 gives the raised size 640x480, where the
    // first screen would have given 1856x1016.
    platform.app.mainScreenIndex = 1;
    delegate->showWindow();
    EXPECT_EQ(windowOf(delegate->current(WindowKind::Main))->content.size(), (Size{640, 480}));

    // A separate controller is needed here, since the first one already has its main window. With
    // no screen left, 1200x800 is assumed, which less 64 each way is 1136x736.
    auto other = test::wiredWindows(platform, url(local + "/"));
    platform.app.screenList.clear();
    other->showWindow();
    EXPECT_EQ(windowOf(other->current(WindowKind::Main))->content.size(), (Size{1136, 736}));
}

TEST_F(WindowsTest, ShowWindowReloadsUnlessTheViewShowsExactlyTheBaseAddress) {
    delegate->showWindow();
    auto* view = viewOf(delegate->current(WindowKind::Main));
    ASSERT_TRUE(pumpUntil([&] { return view->loads.size() == 1; }));

    // Near misses of the base address: another path, a query, a fragment, the same server by name,
    // and a page that is not the server's. Each must lead to a reload.
    const std::string elsewhere[] = {local + "/patienten", local + "/?tab=2", local + "/#oben", localName + "/",
                                     "about:blank"};
    for (const std::string& address : elsewhere) {
        SCOPED_TRACE(address);
        view->currentUrl = url(address);
        // The list of loads grows through the whole loop, so each round compares with the count
        // taken just before its own call.
        const size_t before = view->loads.size();
        delegate->showWindow();
        ASSERT_TRUE(pumpUntil([&] { return view->loads.size() == before + 1; }));
        EXPECT_EQ(view->loads.back(), url(local + "/"));
    }

    view->currentUrl = url(local + "/");
    // Both counts are taken before the call that should do nothing. The one probe expected on top
    // of them belongs to the call window.
    const int probesBefore = server.probes;
    const size_t loadsBefore = view->loads.size();
    delegate->showWindow();
    // The call window's wait starts after any wait of the main window, so once its page is in,
    // a (wrong) wait of the main window would have probed too.
    delegate->showCall();
    ASSERT_TRUE(pumpUntil([&] { return !viewOf(delegate->current(WindowKind::Call))->loads.empty(); }));
    EXPECT_EQ(server.probes, probesBefore + 1);
    EXPECT_EQ(view->loads.size(), loadsBefore);
}

TEST_F(WindowsTest, ShowCallTwiceKeepsOneWindowAndOnlyBringsItForward) {
    delegate->showCall();
    auto* window = windowOf(delegate->current(WindowKind::Call));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle, Texts::get("call.title"));
    EXPECT_EQ(window->content.size(), (Size{1100, 760}));
    EXPECT_EQ(window->centerings, 1);
    EXPECT_FALSE(window->minSize);
    EXPECT_EQ(window->delegate, nullptr);
    auto* view = viewOf(delegate->current(WindowKind::Call));
    EXPECT_EQ(view->configuration.delegate, delegate.get());
    EXPECT_EQ(view->configuration.messageHandlerName, "quillora");
    EXPECT_EQ(platform.app.activations, 1);
    ASSERT_TRUE(pumpUntil([&] { return !view->loads.empty(); }));
    EXPECT_EQ(view->loads, std::vector<Url>{url(local + "/test-call")});
    EXPECT_EQ(view->loadTimeouts, std::vector<double>{60});

    const int fronts = window->presentCount;
    delegate->showCall();
    EXPECT_EQ(platform.windows.size(), 1u);
    EXPECT_EQ(platform.app.activations, 1);
    EXPECT_EQ(window->presentCount, fronts + 1);
    EXPECT_EQ(view->loads.size(), 1u);
}

TEST_F(WindowsTest, ClosingTheCallWindowStopsItsPageAndTheNextCallStartsFresh) {
    delegate->showCall();
    // The test's own shared pointer keeps the closed window alive. Its address therefore cannot be
    // reused, and the inequality further down really means a second window.
    auto first = delegate->current(WindowKind::Call);
    auto* firstView = viewOf(first);
    ASSERT_TRUE(pumpUntil([&] { return !firstView->loads.empty(); }));

    windowOf(first)->performClose();
    EXPECT_EQ(firstView->htmlLoads, std::vector<std::string>{""});
    EXPECT_EQ(firstView->removedHandlers, std::vector<std::string>{"quillora"});
    EXPECT_EQ(delegate->current(WindowKind::Call), nullptr);

    delegate->showCall();
    ASSERT_TRUE(delegate->current(WindowKind::Call));
    EXPECT_NE(delegate->current(WindowKind::Call), first);
    auto* secondView = viewOf(delegate->current(WindowKind::Call));
    EXPECT_NE(secondView, firstView);
    ASSERT_TRUE(pumpUntil([&] { return !secondView->loads.empty(); }));
    EXPECT_EQ(secondView->loads.back(), url(local + "/test-call"));
    // The closed window's view still has its single load: the new call's page went to the new view
    // and not to the old one.
    EXPECT_EQ(firstView->loads.size(), 1u);
}

TEST_F(WindowsTest, ACallWindowClosedBeforeTheServerAnswersNeverLoadsItsPage) {
    delegate->showCall();
    auto* closedView = viewOf(delegate->current(WindowKind::Call));
    // Closed before the queue was pumped, so its wait for the server is still open when the second
    // call window starts a wait of its own.
    windowOf(delegate->current(WindowKind::Call))->performClose();
    delegate->showCall();
    auto* openView = viewOf(delegate->current(WindowKind::Call));
    // The second page alone would not show that the first wait was answered too; two probes are
    // needed before the missing load means anything.
    ASSERT_TRUE(pumpUntil([&] { return !openView->loads.empty() && server.probes >= 2; }));
    // Both waits have been answered; give the first one's continuation time to run.
    EXPECT_FALSE(platform.queue.runUntil([&] { return !closedView->loads.empty(); }, 1));
    EXPECT_TRUE(closedView->loads.empty());
}

TEST_F(WindowsTest, DisplayFillsTheSecondScreenWhenThereIsOne) {
    // The origin and height differ from a full screen at 1920,0, so the test would notice if the
    // window ignored the visible frame it was given.
    const Rect second{1920, 24, 1280, 1000};
    platform.app.screenList = {Screen{Rect{0, 0, 1920, 1080}}, Screen{second}};
    delegate->showDisplay();

    auto* window = windowOf(delegate->current(WindowKind::Display));
    ASSERT_TRUE(window);
    // Filling sets the window's frame itself as well as its content, and nothing is centred. On a
    // single screen the frame stays unset and the window is centred once.
    EXPECT_EQ(window->frame, second);
    EXPECT_EQ(window->content, second);
    EXPECT_EQ(window->centerings, 0);
    EXPECT_EQ(window->windowTitle, Texts::get("display.title"));
    auto* view = viewOf(delegate->current(WindowKind::Display));
    // The display's view gets neither the controller as its delegate nor a message handler, unlike
    // the views of the main and call windows.
    EXPECT_EQ(view->configuration.delegate, nullptr);
    EXPECT_FALSE(view->configuration.messageHandlerName);
    EXPECT_EQ(platform.app.activations, 1);
    ASSERT_TRUE(pumpUntil([&] { return !view->loads.empty(); }));
    EXPECT_EQ(view->loads, std::vector<Url>{url(local + "/anzeige")});
}

TEST_F(WindowsTest, DisplayOnOneScreenIsCentredAndIsClearedOnClose) {
    delegate->showDisplay();
    auto first = delegate->current(WindowKind::Display);
    auto* window = windowOf(first);
    EXPECT_EQ(window->content.size(), (Size{900, 700}));
    EXPECT_EQ(window->centerings, 1);
    EXPECT_FALSE(window->frame);

    delegate->showDisplay();
    EXPECT_EQ(delegate->current(WindowKind::Display), first);
    // Still one after two calls: showing a display that is already open does not activate the
    // application again.
    EXPECT_EQ(platform.app.activations, 1);

    window->performClose();
    EXPECT_EQ(delegate->current(WindowKind::Display), nullptr);
    EXPECT_TRUE(viewOf(first)->htmlLoads.empty()) << "the display page is not blanked";

    delegate->showDisplay();
    EXPECT_NE(delegate->current(WindowKind::Display), first);
}

TEST_F(WindowsTest, ADisplayPageThatFailsShowsTheFailedPageAndLoadsAgainWhenAskedFor) {
    delegate->showDisplay();
    auto* view = viewOf(delegate->current(WindowKind::Display));
    ASSERT_TRUE(pumpUntil([&] { return !view->loads.empty(); }));
    EXPECT_EQ(view->loadTimeouts, std::vector<double>{60});
    ASSERT_TRUE(view->configuration.loadFailed);

    // The test calls the hook itself, in place of an engine reporting a failed load, so no
    // time-out has to pass.
    view->configuration.loadFailed(*view, url(local + "/anzeige"), "no answer within the time-out");
    ASSERT_EQ(view->htmlLoads.size(), 1u);
    const std::string& page = view->htmlLoads[0];
    EXPECT_NE(page.find(Texts::get("page.failedTitle")), std::string::npos);
    // Nobody at the display operates it: no link, no key, no request to try again.
    for (const char* absent : {"<a", "<script", "reload"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    EXPECT_EQ(page.find(Texts::get("page.failedText")), std::string::npos);

    // Asked for again, the display that shows no page loads it once more.
    delegate->showDisplay();
    ASSERT_TRUE(pumpUntil([&] { return view->loads.size() == 2; }));
    EXPECT_EQ(view->loads.back(), url(local + "/anzeige"));
    delegate->showDisplay();  // showing its page, it only comes forward
    // The condition never holds, so this simply runs the queue for a while, giving an unwanted
    // third load the chance to appear before the count is checked.
    platform.queue.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(view->loads.size(), 2u);
}

TEST_F(WindowsTest, InvoiceWindowIsReusedRetitledAndLoadsWithoutWaiting) {
    delegate->showInvoiceWindow(url(local + "/termin?tag=2"));
    auto invoice = delegate->current(WindowKind::Invoice);
    auto* window = windowOf(invoice);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->content.size(), (Size{960, 780}));
    EXPECT_EQ(window->centerings, 1);
    EXPECT_EQ(window->windowTitle, Texts::get("calendar.previewTitle"));
    // A weak pointer watches the view without keeping it alive, so it can show later whether the
    // close really released it.
    std::weak_ptr<WebView> first = window->view;
    auto* view = viewOf(invoice);
    EXPECT_EQ(view->configuration.delegate, delegate.get());
    EXPECT_FALSE(view->configuration.messageHandlerName);
    EXPECT_EQ(view->loads, std::vector<Url>{url(local + "/termin?tag=2")});
    // No probe has reached the server although the page is already loading: this window does not
    // wait for the server to be ready.
    EXPECT_EQ(server.probes, 0);
    EXPECT_TRUE(window->visible);

    // Closing hides the window and gives its view (and with it the web process) back.
    window->performClose();
    EXPECT_EQ(delegate->current(WindowKind::Invoice), invoice) << "closing only hides it";
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->webView());
    // The test platform keeps its own list of the views it made, which would hold this one alive.
    // Once the pointer has expired, the raw pointer taken above must not be used any more.
    platform.webViews.clear();
    EXPECT_TRUE(first.expired()) << "nothing else holds the closed window's view";

    // The same window comes back with a new view, title and page; a second close releases again.
    for (const std::string& address : {local + "/termin/", local + "/rechnung/7.pdf"}) {
        delegate->showInvoiceWindow(url(address));
        EXPECT_EQ(delegate->current(WindowKind::Invoice), invoice);
        EXPECT_EQ(platform.windows.size(), 1u);
        auto* fresh = viewOf(invoice);
        ASSERT_TRUE(fresh) << address;
        EXPECT_EQ(fresh->configuration.delegate, delegate.get());
        EXPECT_EQ(fresh->loads, std::vector<Url>{url(address)});
        EXPECT_TRUE(window->visible);
        window->performClose();
        EXPECT_FALSE(window->webView()) << address;
    }
    // The title follows the last address shown, which was the PDF, and it outlives the close
    // because the window itself is kept.
    EXPECT_EQ(window->windowTitle, Texts::get("invoice.title"));
    // One activation for the first showing and one for each of the two returns from hidden.
    EXPECT_EQ(platform.app.activations, 3);

    // Shown again without a close in between, it keeps its view.
    delegate->showInvoiceWindow(url(local + "/rechnung/1"));
    WebView* kept = window->webView();
    delegate->showInvoiceWindow(url(local + "/rechnung/2"));
    EXPECT_EQ(window->webView(), kept);
    // Both addresses went to the same view, one load each, so the second call replaced the page
    // and not the view.
    EXPECT_EQ(viewOf(invoice)->loads.size(), 2u);
}

TEST_F(WindowsTest, MemoryPressureTakesThePagesOfHiddenWindowsOnly) {
    // Downloads land in a folder of the test's own.
    test::TemporaryFolder home;
    // The variables are set through this object rather than directly, because the download's
    // destination is worked out from the user's folders.
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());

    delegate->showWindow();
    auto mainWindow = delegate->current(WindowKind::Main);
    auto* main = windowOf(mainWindow);
    ASSERT_TRUE(pumpUntil([&] { return viewOf(mainWindow)->loads.size() == 1; }));
    delegate->showInvoiceWindow(url(local + "/rechnung/1"));
    delegate->showCall();
    auto invoice = delegate->current(WindowKind::Invoice);
    auto call = delegate->current(WindowKind::Call);

    // All shown: nothing is taken.
    delegate->dropHiddenWebViews();
    for (const auto& shown : {mainWindow, invoice, call}) EXPECT_TRUE(shown->webView());

    // A hidden main window with a download in flight keeps its page.
    main->performClose();
    std::optional<std::filesystem::path> destination;
    // The number identifies the download and must match the one reported as finished below. The
    // answer has to come during the call, since the destination is checked right after it without
    // pumping.
    delegate->decideDestination(1, "rechnung.pdf", [&](std::optional<std::filesystem::path> path) { destination = path; });
    ASSERT_TRUE(destination);
    delegate->dropHiddenWebViews();
    EXPECT_TRUE(main->webView());

    delegate->downloadDidFinish(1);
    // The same call as before now takes the page: the finished download was all that held it. The
    // invoice and call windows keep theirs because they are still showing.
    delegate->dropHiddenWebViews();
    EXPECT_FALSE(main->webView());
    EXPECT_TRUE(invoice->webView());
    EXPECT_TRUE(call->webView());

    // Shown again, the main window gets a new view that loads the start page.
    delegate->showWindow();
    EXPECT_EQ(delegate->current(WindowKind::Main), mainWindow);
    auto* fresh = viewOf(mainWindow);
    ASSERT_TRUE(fresh);
    // The new view is set up like the first one, message handler included; without it the page
    // could not reach the application after a release.
    EXPECT_EQ(fresh->configuration.messageHandlerName, "quillora");
    ASSERT_TRUE(pumpUntil([&] { return fresh->loads.size() == 1; }));
    EXPECT_EQ(fresh->prewarms, std::vector<size_t>{0}) << "its web process started while the server was probed";
    EXPECT_EQ(fresh->loads, std::vector<Url>{url(local + "/")});
    EXPECT_TRUE(main->visible);
}

TEST_F(WindowsTest, ClosingTheMainWindowHidesItAndOtherWindowsKeepItsTaskbarEntryHidden) {
    delegate->showWindow();
    auto main = delegate->current(WindowKind::Main);
    auto* window = windowOf(main);
    delegate->showDisplay();

    window->performClose();
    EXPECT_FALSE(window->closed);
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(delegate->current(WindowKind::Main), main);
    EXPECT_EQ(platform.app.taskbarEntry, TaskbarEntry::Hidden);
    EXPECT_TRUE(windowOf(delegate->current(WindowKind::Display))->visible);

    windowOf(delegate->current(WindowKind::Display))->performClose();
    delegate->showDisplay();
    delegate->showCall();
    delegate->showInvoiceWindow(url(local + "/rechnung/1"));
    EXPECT_EQ(platform.app.taskbarEntry, TaskbarEntry::Hidden);

    delegate->showWindow();
    EXPECT_EQ(delegate->current(WindowKind::Main), main);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(platform.app.taskbarEntry, TaskbarEntry::Shown);
}

TEST_F(WindowsTest, EveryFinishedNavigationRebuildsTheMainMenu) {
    delegate->showWindow();
    delegate->showCall();
    delegate->showInvoiceWindow(url(localName + "/rechnung/1"));
    // Showing windows asks for the menu as well, so the count starts here and covers just the
    // three finished navigations.
    const int before = mainMenuRequests;
    viewOf(delegate->current(WindowKind::Main))->finishNavigation(url(local + "/"));
    viewOf(delegate->current(WindowKind::Call))->finishNavigation(url(localName + "/test-call"));
    // The three addresses use different hosts on purpose: the menu is rebuilt whatever host the
    // page came from.
    viewOf(delegate->current(WindowKind::Invoice))->finishNavigation(url("http://127.0.0.2/rechnung"));
    EXPECT_EQ(mainMenuRequests, before + 3);
}

TEST_F(WindowsTest, DirectoryListingOnExactly127001IsReloadedHalfASecondLater) {
    delegate->showWindow();
    auto* view = viewOf(delegate->current(WindowKind::Main));
    ASSERT_TRUE(pumpUntil([&] { return !view->loads.empty(); }));

    view->finishNavigation(url(local + "/dateien/"));
    // A finished page on this host is asked for its title by script. The answer is held back until
    // the test gives it, and only then can the delay begin.
    ASSERT_EQ(view->pendingScripts.size(), 1u);
    EXPECT_EQ(view->pendingScripts.front().first, "document.title");
    view->answerScript("Directory listing of /dateien");
    // The two steps, 0.49 and 0.01, enclose the half second: no reload just before it, one reload
    // exactly at it.
    platform.queue.advance(0.49);
    EXPECT_EQ(view->reloads, 0);
    platform.queue.advance(0.01);
    EXPECT_EQ(view->reloads, 1);

    // Finished again: reloaded again, so it is retried until another page arrives.
    view->finishNavigation(url(local + "/dateien/"));
    view->answerScript("Directory listing of /dateien");
    platform.queue.advance(0.5);
    EXPECT_EQ(view->reloads, 2);
}

TEST_F(WindowsTest, OnlyADirectoryListingOn127001IsReloaded) {
    struct Case {
        std::string address;
        std::optional<std::string> title;
    };
    // The first two rows have the right title on the wrong host; the other three have the right
    // host with another title, no title, or the words in lower case.
    const Case cases[] = {
        {localName + "/dateien/", "Directory listing of /"},
        {"http://127.0.0.2:8765/dateien/", "Directory listing of /"},
        {local + "/", "Quillora"},
        {local + "/", std::nullopt},
        {local + "/", "directory listing"},
    };
    // The rule is tried on the invoice window here and on the main window in the test before, as
    // both views report to the same controller.
    delegate->showInvoiceWindow(url(local + "/rechnung/1"));
    auto* view = viewOf(delegate->current(WindowKind::Invoice));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        view->finishNavigation(url(c.address));
        view->answerScript(c.title);
        // Twice the reload delay, so a reload that was wrongly planned would have happened by the
        // time the count is checked.
        platform.queue.advance(1);
        EXPECT_EQ(view->reloads, 0);
    }
    // Nothing may be left over from the table, or the check below could not tell a new question
    // from an old one.
    EXPECT_TRUE(view->pendingScripts.empty());

    // A host other than 127.0.0.1 is not even asked for its title.
    view->finishNavigation(url(localName + "/dateien/"));
    EXPECT_TRUE(view->pendingScripts.empty());
}

// Each window's web process is its own: one that ends costs that window only, which loads its
// page once more, and shows the failed page when it ends again soon after.
TEST_F(WindowsTest, AWindowWhoseWebProcessEndsLoadsItsPageOnceThenShowsTheFailedPage) {
    delegate->showWindow();
    delegate->showDisplay();
    auto* main = viewOf(delegate->current(WindowKind::Main));
    auto* display = viewOf(delegate->current(WindowKind::Display));
    ASSERT_TRUE(pumpUntil([&] { return !main->loads.empty() && !display->loads.empty(); }));
    ASSERT_TRUE(main->configuration.processEnded);
    ASSERT_TRUE(display->configuration.processEnded);
    EXPECT_FALSE(main->configuration.gpuCompositing) << "painted on the processor, in a fraction of the memory";
    EXPECT_FALSE(display->configuration.gpuCompositing);
    main->currentUrl = url(local + "/patient/7");

    test::RecordingLog log;
    main->configuration.processEnded(*main, "crashed or was killed");
    EXPECT_EQ(main->loads.back(), url(local + "/patient/7")) << "the page it showed, with its time-out";
    EXPECT_EQ(main->loadTimeouts.back(), 60);
    EXPECT_TRUE(main->htmlLoads.empty());
    EXPECT_TRUE(log.has(LogLevel::warning, "web", "main window ended (crashed or was killed)"));

    // The display's first end is its own first: it loads again too.
    display->configuration.processEnded(*display, "over its memory limit");
    EXPECT_EQ(display->loads.size(), 2u);
    EXPECT_EQ(display->loads.back(), url(local + "/anzeige"));

    size_t mainLoads = main->loads.size();
    main->configuration.processEnded(*main, "crashed or was killed");
    EXPECT_EQ(main->loads.size(), mainLoads) << "no loop of reloads";
    ASSERT_EQ(main->htmlLoads.size(), 1u);
    EXPECT_NE(main->htmlLoads[0].find("href=\"" + local + "/patient/7\""), std::string::npos) << "its reload link";
    EXPECT_TRUE(log.has(LogLevel::warning, "web", "main window ended again soon"));

    // F5 on the failed page (an address-less document) loads the page that failed.
    main->currentUrl = url("about:blank");
    ASSERT_TRUE(main->configuration.reloadAsked);
    main->configuration.reloadAsked(*main);
    EXPECT_EQ(main->loads.back(), url(local + "/patient/7"));

    display->configuration.processEnded(*display, "crashed or was killed");
    ASSERT_EQ(display->htmlLoads.size(), 1u);
    EXPECT_EQ(display->htmlLoads[0].find("<a"), std::string::npos) << "the display's own failed page";
}

TEST_F(WindowsTest, ReloadKeysLoadTheShownPageOfEveryWindow) {
    delegate->showCall();
    auto* call = viewOf(delegate->current(WindowKind::Call));
    EXPECT_TRUE(call->configuration.gpuCompositing) << "the call's video goes through the graphics driver";
    ASSERT_TRUE(call->configuration.reloadAsked);
    call->configuration.reloadAsked(*call);  // nothing shown yet: the window's own page
    EXPECT_EQ(call->loads.back(), url(local + "/test-call"));
    call->currentUrl = url(local + "/test-call?raum=2");
    call->configuration.reloadAsked(*call);
    EXPECT_EQ(call->loads.back(), url(local + "/test-call?raum=2"));
}

TEST_F(WindowsTest, AWindowAPageOpensWithoutAPressDoesNotTakeTheFocus) {
    delegate->showWindow();
    auto* main = viewOf(delegate->current(WindowKind::Main));
    NavigationAction fromTimer{url(local + "/rechnung/1"), TargetFrame::None};
    fromTimer.isUserGesture = false;
    int activations = platform.app.activations;
    for (int i = 0; i < 3; ++i) delegate->createWebView(*main, fromTimer);
    auto* invoice = windowOf(delegate->current(WindowKind::Invoice));
    ASSERT_TRUE(invoice);
    EXPECT_TRUE(invoice->visible);
    EXPECT_EQ(invoice->unfocusedShowCount, 3);
    EXPECT_EQ(invoice->presentCount, 0);
    EXPECT_EQ(platform.app.activations, activations);
    EXPECT_EQ(viewOf(delegate->current(WindowKind::Invoice))->loads.size(), 3u) << "the page still loads";

    NavigationAction clicked = fromTimer;
    clicked.isUserGesture = true;
    delegate->createWebView(*main, clicked);
    EXPECT_EQ(invoice->presentCount, 1) << "a click brings it forward";
}

} // namespace
} // namespace quillora
