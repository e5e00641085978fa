#pragma once
#include <functional>
#include <optional>
#include <string>
#include "platform/Url.h"

namespace quillora {

class Window;
class WebViewDelegate;

struct WebViewConfiguration {
    // Navigation, UI and download delegate; none gives the silent view of the patient display
    // (no dialogs, choosers, downloads or media, and no policy of ours).
    WebViewDelegate* delegate = nullptr;
    // Name of the page-to-host message handler ("quillora"); none for no handler.
    std::optional<std::string> messageHandlerName;
    // Content rules in the engine's rule-list format (JSON), applied to every frame before a
    // request leaves; none for no rules.
    std::optional<std::string> contentRules = std::nullopt;
    // A web process of its own, ended with the view. Views without one share a single web process
    // (about a hundred megabytes each otherwise), as a browser's tabs of one site do.
    bool ownWebProcess = false;
};

// One web view; all of it lives on the main thread.
class WebView {
public:
    virtual ~WebView() = default;
    virtual std::optional<Url> url() const = 0;      // current address
    virtual void load(const Url& url, double timeout) = 0;
    virtual void loadHTMLString(const std::string& html) = 0;   // no base address
    virtual void reloadFromOrigin() = 0;
    // The result when the script gives a string, else none (also on error).
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;
    virtual Window* window() const = 0;              // none while in no window
};

} // namespace quillora
