#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/Platform.h"
#include "platform/Url.h"
#include "platform/WebViewDelegate.h"
#include "platform/Window.h"
#include "web/BrowserWindowBudget.h"
#include "web/PageDialogFlood.h"
#include "web/PageRecovery.h"
#include "server/ServerAddress.h"

namespace quillora {

enum class WindowKind { Main, Display, Call, Invoice };

// The four web windows and everything their web views ask of the host: which addresses stay
// inside, the pages' dialogs and permissions, downloads and the page messages. It is the window
// delegate of the main window and the delegate of the main, call and invoice windows' views.
class WebWindows : public WindowDelegate, public WebViewDelegate, public std::enable_shared_from_this<WebWindows> {
public:
    // What the windows need from the rest of the application.
    struct Links {
        // Runs its argument once the local server is ready (or given up on).
        std::function<void(std::function<void()>)> waitForServer;
        // Puts the application's main menu in place, for a window coming forward.
        std::function<void()> installMainMenu;
        // The page message "install-update": the status menu's update item does the same.
        std::function<void()> installUpdate;
    };

    // `serverAddress` is the local server's: its pages load here, and only it may send messages.
    WebWindows(Platform& platform, Links links, Url serverAddress = defaultServerAddress());
    ~WebWindows() override;

    // Windows (web/WebWindows.cpp)
    void showWindow();
    void loadPage(Window& window);
    void showCall();
    void showDisplay();
    void showInvoiceWindow(const Url& url);
    // `pressed`: the user's press in the asking view led to it; otherwise the window is shown
    // without taking the focus.
    void showInvoiceWindow(const Url& url, bool pressed);
    void didFinishNavigation(WebView& view) override;
    void didCommitNavigation(WebView& view) override;
    bool windowShouldClose(Window& window) override;
    // The window of that kind while it is open (the main window once made, also when hidden).
    std::shared_ptr<Window> current(WindowKind kind) const;
    // The web process of `view` in the window of `kind` ended: its page loads again, or, when
    // it ended shortly before too, the window shows the failed page (web/PageRecovery.cpp).
    void webProcessEnded(WindowKind kind, WebView& view, const std::string& reason);
    // F5 or Ctrl+R in the view: its page loads again, also from the failed page.
    void reloadPage(WindowKind kind, WebView& view);

    // Memory (web/WebWindowsMemory.cpp)
    // Under memory pressure: the main and invoice windows give their web views back while they are
    // hidden, and get new ones when shown again. Nothing is dropped while a download is in flight,
    // so the download is not cut off.
    void dropHiddenWebViews();

    // Navigation policy (web/WebWindowsNavigation.cpp)
    void decidePolicyForNavigationAction(WebView& view, const NavigationAction& action,
                                         std::function<void(NavigationActionPolicy)> decide) override;
    void decidePolicyForNavigationResponse(WebView& view, const NavigationResponse& response,
                                           std::function<void(NavigationResponsePolicy)> decide) override;
    void createWebView(WebView& view, const NavigationAction& action) override;
    bool didFailProvisionalNavigation(WebView& view, const Url& url, const std::string& reason) override;
    bool allowsAuthenticationChallenge(WebView& view, const SecurityOrigin& origin) override;

    // Page dialogs and permissions (web/WebWindowsDialogs.cpp)
    void runOpenPanel(WebView& view, const OpenPanelParameters& parameters,
                      std::function<void(std::optional<std::vector<Url>>)> completion) override;
    void runJavaScriptConfirmPanel(WebView& view, const std::string& message,
                                   std::function<void(bool)> completion) override;
    void runJavaScriptTextInputPanel(WebView& view, const std::string& prompt,
                                     const std::optional<std::string>& defaultText,
                                     std::function<void(std::optional<std::string>)> completion) override;
    void requestMediaCapturePermission(WebView& view, const SecurityOrigin& origin, MediaCaptureType type,
                                       std::function<void(PermissionDecision)> decide) override;

    // Downloads (web/WebWindowsDownloads.cpp)
    void decideDestination(DownloadId download, const std::string& suggestedFilename,
                           std::function<void(std::optional<std::filesystem::path>)> completion) override;
    void downloadDidStart(DownloadId download, std::uint64_t userInput) override;
    void downloadDidFinish(DownloadId download) override;
    void downloadDidFail(DownloadId download, const std::string& errorDescription) override;

    // Message bridge (web/WebWindowsMessages.cpp)
    void didReceiveScriptMessage(const ScriptMessage& message) override;

private:
    using WindowField = std::shared_ptr<Window> WebWindows::*;
    static void loadWhenServerReady(WebWindows& windows, WindowField field, Url page);
    Platform& platform() { return platform_; }
    const Url& pageURL() const { return serverAddress_; }
    Url pageURL(const std::string& path) const { return pageBelow(serverAddress_, path); }
    void waitForServer(std::function<void()> then);
    // The view's configuration with the page recovery and the reload keys of window `kind`.
    WebViewConfiguration recovering(WebViewConfiguration configuration, WindowKind kind);
    // The address the window of `kind` shows, or last showed before it failed.
    Url pageOf(WindowKind kind, const WebView& view) const;
    void showFailedPage(WindowKind kind, WebView& view, const Url& address);
    void installMainMenu();

    Platform& platform_;
    Links links_;
    Url serverAddress_;
    std::shared_ptr<Window> window;
    std::shared_ptr<Window> displayWindow;
    std::shared_ptr<Window> callWindow;
    std::shared_ptr<Window> invoiceWindow;
    // Downloads under way and the file each one writes into.
    std::map<DownloadId, std::filesystem::path> downloads;
    // The page asked for a PDF: the file panel it asks for next offers PDF files only. Held per
    // view, and only for a chooser asked for before the page's next message turn has passed.
    std::map<const WebView*, std::uint64_t> pdfRequests;
    std::uint64_t messageTurns = 0;
    // Addresses that windows showed before they failed, and where the invoice window was sent.
    std::map<WindowKind, Url> shownAddresses;
    PageRecovery recovery;
    RepeatedRequestGuard updateRequests;
    // The user's press behind each download, and how many finished downloads may open.
    std::map<DownloadId, std::uint64_t> downloadPresses;
    DownloadOpenBudget downloadOpens;
    // Pages that ask in a loop, and how many browser windows pages may open.
    PageDialogFlood dialogFlood;
    BrowserWindowBudget browserWindows;
};

} // namespace quillora
