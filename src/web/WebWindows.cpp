#include "web/WebWindows.h"
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include "platform/LaunchSteps.h"
#include "platform/MainQueue.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "texts/Texts.h"
#include "web/FailedPage.h"
#include "web/GovernedWebView.h"
#include "web/WebAddress.h"
#include "web/WindowGeometry.h"
#include "web/WindowMemory.h"

namespace quillora {

namespace {

constexpr double defaultLoadTimeout = 60;

// Seconds a page load may wait for its answer. QUILLORA_PAGE_LOAD_TIMEOUT shortens it, so that a
// test of a server that never answers need not wait a minute.
double pageLoadTimeout() {
    static const double seconds = [] {
        const char* text = std::getenv("QUILLORA_PAGE_LOAD_TIMEOUT");
        if (!text || !*text) return defaultLoadTimeout;
        char* end = nullptr;
        double value = std::strtod(text, &end);
        if (*end || !(value > 0)) {
            log::warning("web", "QUILLORA_PAGE_LOAD_TIMEOUT is not a positive number of seconds; using ",
                         defaultLoadTimeout);
            return defaultLoadTimeout;
        }
        return value;
    }();
    return seconds;
}
constexpr double directoryListingReloadDelay = 0.5;

const char* windowName(WindowKind kind) {
    switch (kind) {
    case WindowKind::Main: return "main";
    case WindowKind::Display: return "display";
    case WindowKind::Call: return "call";
    case WindowKind::Invoice: return "invoice";
    }
    return "unknown";
}

std::shared_ptr<Window> createWebWindow(Platform& platform, const WindowGeometry& geometry) {
    auto window = platform.createWindow(geometry.content);
    if (geometry.fillsFrame) window->setFrame(geometry.content);
    if (geometry.minSize) window->setContentMinSize(*geometry.minSize);
    if (geometry.centred) window->center();
    return window;
}

} // namespace

WebWindows::WebWindows(Platform& platform, Links links, Url serverAddress)
    : platform_(platform), links_(std::move(links)), serverAddress_(std::move(serverAddress)) {}
WebWindows::~WebWindows() = default;

// Loads `page` once the server is ready, into the window that `field` then still holds: a window
// closed meanwhile gets nothing (a closed call window must not start its camera again).
void WebWindows::loadWhenServerReady(WebWindows& delegate, WindowField field, Url page) {
    std::weak_ptr<WebWindows> weakSelf = delegate.weak_from_this();
    std::weak_ptr<Window> expected = delegate.*field;
    delegate.waitForServer([weakSelf, field, expected, page = std::move(page)] {
        auto self = weakSelf.lock();
        auto window = expected.lock();
        if (!self || !window || (*self).*field != window || !window->webView()) return;
        window->webView()->load(page, pageLoadTimeout());
    });
}

void WebWindows::showWindow() {
    auto& app = platform_.application();
    app.setTaskbarEntry(TaskbarEntry::Shown);
    installMainMenu();

    // What the view needs loads while its window is built.
    if (!window || !window->webView()) platform_.prepareWebViews();
    if (!window) {
        auto created = createWebWindow(platform_, windowGeometry::main(app.mainScreen(), app.screens()));
        created->setTitle("Quillora");
        created->setDelegate(this);
        window = created;
    }
    // A hidden main window may have given its page back under memory pressure.
    std::weak_ptr<WebView> made;
    if (!window->webView()) {
        auto view = platform_.createWebView(recovering(governedWebView(this, "quillora"), WindowKind::Main));
        window->setContentView(view);
        made = view;
    }

    window->moveToCurrentWorkspace();
    window->present();
    window->raise();
    app.activateIgnoringOtherApps();
    launchSteps::reached("first window shown");
    // The new view's page waits for the server; its web process (the larger part of a launch)
    // need not. Started from the queue, once the window has gone to the screen: starting the
    // process holds the main thread for a moment, which would delay the window.
    if (!made.expired()) {
        MainQueue::main().async([made] {
            if (auto view = made.lock()) view->prewarm();
        });
    }
    loadPage(*window);
}

void WebWindows::loadPage(Window& target) {
    WebView* view = target.webView();
    if (!view) return;
    if (auto current = view->url(); current && *current == pageURL()) return;

    for (WindowField field : {&WebWindows::window, &WebWindows::callWindow, &WebWindows::displayWindow,
                              &WebWindows::invoiceWindow}) {
        if ((this->*field).get() == &target) {
            loadWhenServerReady(*this, field, pageURL());
            return;
        }
    }
}

void WebWindows::showCall() {
    if (callWindow) {
        callWindow->present();
        return;
    }

    auto created = createWebWindow(platform_, windowGeometry::call());
    created->setTitle(Texts::get("call.title"));
    WebViewConfiguration configuration = recovering(governedWebView(this, "quillora"), WindowKind::Call);
    configuration.gpuCompositing = true;  // the camera pictures of the call
    auto view = platform_.createWebView(configuration);
    created->setContentView(view);
    callWindow = created;

    // Blank the page at once so that camera, microphone and media stop with the window.
    std::weak_ptr<WebWindows> weakSelf = weak_from_this();
    std::weak_ptr<WebView> weakView = view;
    Window* closing = created.get();
    created->observeWillClose([weakSelf, weakView, closing] {
        if (auto closed = weakView.lock()) {
            closed->loadHTMLString("");
            closed->removeScriptMessageHandler("quillora");
        }
        auto self = weakSelf.lock();
        if (self && self->callWindow.get() == closing) self->callWindow.reset();
    });

    loadWhenServerReady(*this, &WebWindows::callWindow, pageURL("test-call"));
    platform_.application().activateIgnoringOtherApps();
    created->present();
}

void WebWindows::showDisplay() {
    if (displayWindow) {
        // A display that shows no page (its page failed) tries again when asked for once more.
        WebView* view = displayWindow->webView();
        if (view && !(view->url() && isWebAddress(*view->url())))
            loadWhenServerReady(*this, &WebWindows::displayWindow, pageURL("anzeige"));
        displayWindow->present();
        return;
    }

    auto created = createWebWindow(platform_, windowGeometry::display(platform_.application().screens()));
    created->setTitle(Texts::get("display.title"));
    created->setContentView(platform_.createWebView(recovering(displayWebView(), WindowKind::Display)));
    displayWindow = created;

    std::weak_ptr<WebWindows> weakSelf = weak_from_this();
    Window* closing = created.get();
    created->observeWillClose([weakSelf, closing] {
        auto self = weakSelf.lock();
        if (self && self->displayWindow.get() == closing) self->displayWindow.reset();
    });

    loadWhenServerReady(*this, &WebWindows::displayWindow, pageURL("anzeige"));
    platform_.application().activateIgnoringOtherApps();
    created->present();
}

void WebWindows::showInvoiceWindow(const Url& url) { showInvoiceWindow(url, true); }

void WebWindows::showInvoiceWindow(const Url& url, bool pressed) {
    // A web address or nothing: a script, file or data address asked for by a page would run or
    // show in a window of the local server's origin.
    if (!isWebAddress(url)) {
        log::info("web", "new window refused for a ", lowercased(url.scheme().value_or("")), ": address");
        return;
    }
    if (!invoiceWindow) {
        invoiceWindow = createWebWindow(platform_, windowGeometry::invoice());
        releaseWebViewOnClose(invoiceWindow);
    }
    // The view (and its web process, whose memory comes back with the close) is made anew for
    // each showing after a close.
    if (!invoiceWindow->webView()) {
        invoiceWindow->setContentView(
            platform_.createWebView(recovering(governedWebView(this, std::nullopt), WindowKind::Invoice)));
    }

    invoiceWindow->setTitle(Texts::get(windowGeometry::invoiceTitleKey(url)));
    shownAddresses.insert_or_assign(WindowKind::Invoice, url);
    if (WebView* view = invoiceWindow->webView()) view->load(url, pageLoadTimeout());
    if (!pressed) {
        // Opened by a page on its own (a timer, a request's answer): the user's typing stays
        // where it is.
        invoiceWindow->showWithoutFocus();
        return;
    }
    platform_.application().activateIgnoringOtherApps();
    invoiceWindow->present();
}

void WebWindows::didFinishNavigation(WebView& view) {
    launchSteps::reached("first page loaded");
    installMainMenu();

    auto url = view.url();
    // Only the local server's own host, as written: a listing reached through another name stays.
    if (!url || url->host() != serverAddress_.host()) return;

    // The reload runs later: hold the view's window weakly, it may close in between.
    std::weak_ptr<Window> host;
    for (auto* field : {&window, &callWindow, &invoiceWindow}) {
        if (*field && (*field)->webView() == &view) host = *field;
    }
    if (host.expired()) return;

    view.evaluateJavaScript("document.title", [host](std::optional<std::string> title) {
        if (!title || title->find("Directory listing") == std::string::npos) return;
        MainQueue::main().asyncAfter(directoryListingReloadDelay, [host] {
            auto listing = host.lock();
            if (listing && listing->webView()) listing->webView()->reloadFromOrigin();
        });
    });
}

void WebWindows::didCommitNavigation(WebView& view) { dialogFlood.navigated(view); }

bool WebWindows::windowShouldClose(Window& closing) {
    closing.hide();
    platform_.application().setTaskbarEntry(TaskbarEntry::Hidden);
    return false;
}

std::shared_ptr<Window> WebWindows::current(WindowKind kind) const {
    switch (kind) {
    case WindowKind::Main: return window;
    case WindowKind::Display: return displayWindow;
    case WindowKind::Call: return callWindow;
    case WindowKind::Invoice: return invoiceWindow;
    }
    return nullptr;
}

WebViewConfiguration WebWindows::recovering(WebViewConfiguration configuration, WindowKind kind) {
    std::weak_ptr<WebWindows> weakSelf = weak_from_this();
    configuration.processEnded = [weakSelf, kind](WebView& view, const std::string& reason) {
        if (auto self = weakSelf.lock()) self->webProcessEnded(kind, view, reason);
    };
    configuration.reloadAsked = [weakSelf, kind](WebView& view) {
        if (auto self = weakSelf.lock()) self->reloadPage(kind, view);
    };
    return configuration;
}

Url WebWindows::pageOf(WindowKind kind, const WebView& view) const {
    if (auto url = view.url(); url && isWebAddress(*url)) return *url;
    if (auto shown = shownAddresses.find(kind); shown != shownAddresses.end()) return shown->second;
    switch (kind) {
    case WindowKind::Display: return pageURL("anzeige");
    case WindowKind::Call: return pageURL("test-call");
    case WindowKind::Main:
    case WindowKind::Invoice: break;
    }
    return pageURL();
}

void WebWindows::showFailedPage(WindowKind kind, WebView& view, const Url& address) {
    shownAddresses.insert_or_assign(kind, address);
    view.loadHTMLString(kind == WindowKind::Display ? displayFailedPage() : failedPage(address));
}

void WebWindows::webProcessEnded(WindowKind kind, WebView& view, const std::string& reason) {
    Url page = pageOf(kind, view);
    if (recovery.processEnded(static_cast<int>(kind)) == PageRecovery::Outcome::Reload) {
        log::warning("web", "the web process of the ", windowName(kind), " window ended (", reason,
                     "); its page loads again");
        view.load(page, pageLoadTimeout());
        return;
    }
    log::warning("web", "the web process of the ", windowName(kind), " window ended again soon (", reason,
                 "); the window shows the failed page");
    showFailedPage(kind, view, page);
}

void WebWindows::reloadPage(WindowKind kind, WebView& view) {
    log::info("web", "the ", windowName(kind), " window's page loads again at the user's request");
    view.load(pageOf(kind, view), pageLoadTimeout());
}

void WebWindows::waitForServer(std::function<void()> then) {
    if (links_.waitForServer) links_.waitForServer(std::move(then));
}

void WebWindows::installMainMenu() {
    if (links_.installMainMenu) links_.installMainMenu();
}

} // namespace quillora
