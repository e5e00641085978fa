#pragma once
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/MainQueue.h"
#include "platform/Menu.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"
#include "platform/Task.h"
#include "platform/Url.h"
#include "platform/WebViewDelegate.h"
#include "platform/WorkerThreads.h"
#include "platform/Window.h"
#include "update/UpdateInfo.h"
#include "web/BrowserWindowBudget.h"
#include "web/PageDialogFlood.h"

namespace quillora {

class StatusDropTarget;

// The application controller: delegate of the application, the main window, the web views and
// the page messages. Its methods are defined in the file of the subsystem they belong to.
class AppDelegate : public ApplicationDelegate,
                    public WindowDelegate,
                    public WebViewDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    explicit AppDelegate(Platform& platform);
    ~AppDelegate() override;

    // Launch and lifecycle (app/AppDelegate.cpp)
    void applicationDidFinishLaunching();
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void quit();

    // Status item and menus (app/StatusMenu.cpp)
    void statusClicked(MouseEventType event);
    Image menuImage();
    Menu statusMenu();
    Menu mainMenu();
    void installMainMenu();

    // Server supervision (server/ServerSupervisor.cpp)
    void startServerIfNeeded();
    void spawnServer();
    void waitForServer(std::function<void()> then);
    void attempt(int remaining, std::function<void()> then);

    // Web windows (web/Windows.cpp)
    void showWindow();
    void loadPage(Window& window);
    void showCall();
    void showDisplay();
    void showInvoiceWindow(const Url& url);
    void didFinishNavigation(WebView& view) override;
    void didCommitNavigation(WebView& view) override;
    bool windowShouldClose(Window& window) override;

    // Navigation policy (web/NavigationPolicy.cpp)
    static bool leavesBridge(const Url& url);
    static bool isCallPage(const Url& url);
    static bool isAllowedAuthOrBillingUrl(const Url& url);
    void decidePolicyForNavigationAction(WebView& view, const NavigationAction& action,
                                         std::function<void(NavigationActionPolicy)> decide) override;
    void decidePolicyForNavigationResponse(WebView& view, const NavigationResponse& response,
                                           std::function<void(NavigationResponsePolicy)> decide) override;
    void createWebView(WebView& view, const NavigationAction& action) override;
    bool didFailProvisionalNavigation(WebView& view, const Url& url, const std::string& reason) override;
    bool allowsAuthenticationChallenge(WebView& view, const SecurityOrigin& origin) override;

    // Page dialogs and permissions (web/PageDialogs.cpp)
    void runOpenPanel(WebView& view, const OpenPanelParameters& parameters,
                      std::function<void(std::optional<std::vector<Url>>)> completion) override;
    void runJavaScriptConfirmPanel(WebView& view, const std::string& message,
                                   std::function<void(bool)> completion) override;
    void runJavaScriptTextInputPanel(WebView& view, const std::string& prompt,
                                     const std::optional<std::string>& defaultText,
                                     std::function<void(std::optional<std::string>)> completion) override;
    void requestMediaCapturePermission(WebView& view, const SecurityOrigin& origin, MediaCaptureType type,
                                       std::function<void(PermissionDecision)> decide) override;

    // Downloads (web/Downloads.cpp)
    static std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& name);
    void decideDestination(DownloadId download, const std::string& suggestedFilename,
                           std::function<void(std::optional<std::filesystem::path>)> completion) override;
    void downloadDidFinish(DownloadId download) override;
    void downloadDidFail(DownloadId download, const std::string& errorDescription) override;

    // Message bridge (web/MessageBridge.cpp)
    void didReceiveScriptMessage(const ScriptMessage& message) override;

    // Sending files to the send tool (handoff/SendToolLaunch.cpp)
    void openUrls(const std::vector<Url>& urls);  // files opened with the application
    void sendToPhone(const std::vector<Url>& urls, const std::string& origin,
                     const std::optional<std::filesystem::path>& cleanUp);

    // Update scheduling and prompts (update/UpdatePrompts.cpp)
    void checkForUpdate(bool manual);
    void askToInstall(const UpdateInfo& info);
    void updateMenu();
    void updateFailed(std::exception_ptr error);
    void showUpdateProgress(const std::string& text);

    // State, in this order; public so that tests can look at it.
    std::unique_ptr<StatusItem> statusItem;
    std::shared_ptr<Window> window;
    std::shared_ptr<Window> displayWindow;
    std::shared_ptr<Window> callWindow;
    std::shared_ptr<Window> invoiceWindow;
    std::shared_ptr<Task> server;
    std::map<DownloadId, std::filesystem::path> downloads;
    bool ownsServer = false;
    std::shared_ptr<void> activity;
    std::optional<UpdateInfo> update;
    bool updating = false;
    std::optional<std::string> promptedVersion;
    std::optional<std::string> updateProgress;  // shown by the update item and the tool tip while downloading
    std::unique_ptr<Timer> updateTimer;
    std::unique_ptr<StatusDropTarget> statusDrop;
    bool nextPanelIsPdf = false;
    // Pages that ask in a loop, and how many browser windows pages may open.
    PageDialogFlood dialogFlood;
    BrowserWindowBudget browserWindows;
    // Files this process was started with, opened once the launch is done (or handed to the
    // running copy when this one gives way).
    std::vector<Url> launchFiles;

    Platform& platform() { return platform_; }

private:
    void scheduleFirstUpdateCheck();
    void handOverToRunningCopy(const std::string& identifier);
    Platform& platform_;
    // Staging runs here; joined at quit and before the controller's other fields go.
    WorkerThreads background_;
};

} // namespace quillora
