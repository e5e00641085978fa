#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "platform/Url.h"

namespace quillora {

class WebView;

// Which frame a navigation targets. Unknown: the engine does not say at this stage; the frame
// becomes known at the response stage.
enum class TargetFrame { Main, Sub, None, Unknown };

struct NavigationAction {
    std::optional<Url> url;
    TargetFrame targetFrame = TargetFrame::Main;
    bool shouldPerformDownload = false;
    std::string method = "GET";
    // The user asked for it (a click or a key), not a script on its own.
    bool isUserGesture = false;
    // The user's last press of a key or mouse button in the asking view, numbered in order across
    // all views; 0 when there was none. It identifies the press, also for a request that a
    // script makes later than the press itself.
    std::uint64_t userInput = 0;
    // The view stops outside documents before their request leaves, in every frame, and reports
    // a main-frame one as a failed load (see didFailProvisionalNavigation).
    bool outsideDocumentsBlocked = false;
    // The address the asking view shows, if any: where a form or script starting it came from.
    std::optional<Url> fromPage;
};

enum class NavigationActionPolicy { Cancel, Allow, Download };

struct NavigationResponse {
    std::optional<Url> url;
    bool isHttp = true;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    bool canShowMimeType = true;
    bool isMainFrame = true;
};

enum class NavigationResponsePolicy { Cancel, Allow, Download };

struct SecurityOrigin {
    std::string scheme;
    std::string host;
    int port = 0;  // 0 when the scheme's default port is used
};

struct ScriptMessage {
    std::optional<SecurityOrigin> origin;  // none for an opaque ("null") origin
    std::optional<std::string> body;       // none when the body is not a string
    WebView* webView = nullptr;
};

struct OpenPanelParameters {
    bool allowsMultipleSelection = false;
    bool allowsDirectories = false;
};

enum class PermissionDecision { Prompt, Grant, Deny };

// What a page wants to capture: the camera, the microphone (or both), or the screen.
enum class MediaCaptureType { Camera, Microphone, CameraAndMicrophone, Display };

// Identity of one download, stable while it runs.
using DownloadId = std::uintptr_t;

// What the web views of the main, call and invoice windows ask of their host. All on the main thread.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;

    virtual void didFinishNavigation(WebView& view) = 0;
    // The main frame shows a new document (also one of our own pages).
    virtual void didCommitNavigation(WebView& view) = 0;
    // A main-frame load that failed before any response arrived (refused by the engine, blocked
    // before it left, unreachable, timed out); `reason` says why, for the log. True when the
    // delegate has dealt with it (handed elsewhere, page kept, or a page of its own loaded): the
    // engine then shows no error page of its own.
    virtual bool didFailProvisionalNavigation(WebView& view, const Url& url, const std::string& reason) = 0;
    // A server asks for credentials. True lets the engine ask the user; false cancels the
    // challenge, so nothing is shown and no credentials are sent.
    virtual bool allowsAuthenticationChallenge(WebView& view, const SecurityOrigin& origin) = 0;

    virtual void decidePolicyForNavigationAction(WebView& view, const NavigationAction& action,
                                                 std::function<void(NavigationActionPolicy)> decide) = 0;
    virtual void decidePolicyForNavigationResponse(WebView& view, const NavigationResponse& response,
                                                   std::function<void(NavigationResponsePolicy)> decide) = 0;
    // A page asks for a new window; no web view is ever given back.
    virtual void createWebView(WebView& view, const NavigationAction& action) = 0;

    virtual void runOpenPanel(WebView& view, const OpenPanelParameters& parameters,
                              std::function<void(std::optional<std::vector<Url>>)> completion) = 0;
    virtual void runJavaScriptConfirmPanel(WebView& view, const std::string& message,
                                           std::function<void(bool)> completion) = 0;
    virtual void runJavaScriptTextInputPanel(WebView& view, const std::string& prompt,
                                             const std::optional<std::string>& defaultText,
                                             std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void requestMediaCapturePermission(WebView& view, const SecurityOrigin& origin, MediaCaptureType type,
                                               std::function<void(PermissionDecision)> decide) = 0;

    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;

    // The destination file, already created (reserved) by the host, or none to cancel.
    virtual void decideDestination(DownloadId download, const std::string& suggestedFilename,
                                   std::function<void(std::optional<std::filesystem::path>)> completion) = 0;
    // A download began; `userInput` is the user's last press in its view (0 for none), as in
    // NavigationAction.
    virtual void downloadDidStart(DownloadId /*download*/, std::uint64_t /*userInput*/) {}
    virtual void downloadDidFinish(DownloadId download) = 0;
    virtual void downloadDidFail(DownloadId download, const std::string& errorDescription) = 0;
};

} // namespace quillora
