#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include "platform/Url.h"

namespace quillora {

class Window;
class WebViewDelegate;
class WebView;

struct WebViewConfiguration {
    // Navigation, UI and download delegate; none gives the silent view of the patient display
    // (no dialogs, choosers, downloads or media, and no policy of ours).
    WebViewDelegate* delegate = nullptr;
    // Name of the page-to-host message handler ("quillora"); none for no handler.
    std::optional<std::string> messageHandlerName;
    // The longest message body the handler takes, in characters; a longer one is dropped in the
    // page before it is copied to the application.
    std::size_t messageBodyLimit = 0;
    // Content rules in the engine's rule-list format (JSON), applied to every frame before a
    // request leaves; none for no rules.
    std::optional<std::string> contentRules = std::nullopt;
    // For a view without a delegate: called when a main-frame load fails before its answer or
    // gets none within its time-out (none: the engine's own error page).
    std::function<void(WebView& view, const Url& url, const std::string& reason)> loadFailed = nullptr;
    // The view's web process ended (crashed, over its memory, killed) while it showed a page;
    // `reason` is the engine's, for the log. Every view has a web process of its own, so this
    // concerns this view alone. None: the view stays as the engine leaves it.
    std::function<void(WebView& view, const std::string& reason)> processEnded = nullptr;
    // The page is composited through the graphics driver (a video call's camera pictures); else
    // it is painted on the processor, which takes a fraction of the memory: on a machine without a
    // graphics card a composited view held four times as much.
    bool gpuCompositing = false;
    // The user pressed F5 or Ctrl+R in the view. None: the engine reloads what it shows.
    std::function<void(WebView& view)> reloadAsked = nullptr;
};

// One web view; all of it lives on the main thread.
class WebView {
public:
    virtual ~WebView() = default;
    virtual std::optional<Url> url() const = 0;      // current address
    virtual void load(const Url& url, double timeout) = 0;
    // Starts the view's web process now, for a first load that has to wait: the view keeps showing
    // what an unloaded view shows, nothing of it reaches the delegate, and a load asked for
    // meanwhile follows it. A view that has loaded anything ignores it.
    virtual void prewarm() = 0;
    virtual void loadHTMLString(const std::string& html) = 0;   // no base address
    virtual void reloadFromOrigin() = 0;
    // The result when the script gives a string, else none (also on error).
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;
    virtual Window* window() const = 0;              // none while in no window
};

} // namespace quillora
