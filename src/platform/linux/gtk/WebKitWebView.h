#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include "platform/WebView.h"
#include "platform/WebViewDelegate.h"
#include "platform/linux/gtk/NativeView.h"

namespace quillora {

// A WebKitGTK view that turns the engine's signals into the delegate's calls. A view without a
// delegate (the patient display) gets handlers that keep it silent: no dialogs, no choosers, no
// downloads, no camera or microphone.
class WebKitView : public WebView, public NativeView, public std::enable_shared_from_this<WebKitView> {
public:
    WebKitView(WebKitWebContext* context, const WebViewConfiguration& configuration);
    ~WebKitView() override;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    // WebView
    std::optional<Url> url() const override;
    void load(const Url& url, double timeout) override;
    void loadHTMLString(const std::string& html) override;
    void reloadFromOrigin() override;
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> completion) override;
    void removeScriptMessageHandler(const std::string& name) override;
    Window* window() const override { return window_; }

    // NativeView
    GtkWidget* widget() override { return GTK_WIDGET(view_); }
    void attachedToWindow(Window* window) override { window_ = window; }

    WebViewDelegate* delegate() const { return delegate_; }
    WebKitWebView* webKitWebView() const { return view_; }
    // The view of ours that wraps this engine view, if any (main thread only).
    static WebKitView* find(WebKitWebView* view);

    // The isolated script world in which the page-to-host handler lives.
    static constexpr const char* bridgeWorld = "quillora-bridge";

private:
    void installBridge(const std::string& handlerName);
    void installContentRules(const std::string& rules);
    void contentRulesReady(WebKitUserContentFilter* filter);
    void connectDelegateSignals();
    void connectSilentSignals();
    void startLoad(const Url& url, double timeout);
    void cancelLoadTimer();
    bool reportFailedLoad(const Url& url, const std::string& reason);

    static gboolean onLoadTimedOut(gpointer self);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
    static gboolean onSilentAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean onSilentScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
    static gboolean onSilentFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer);
    static gboolean onSilentPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean onUserInput(GtkWidget*, GdkEvent*, gpointer self);

    WebViewDelegate* delegate_ = nullptr;
    WebKitUserContentManager* contentManager_ = nullptr;  // owned
    WebKitWebView* view_ = nullptr;                       // owned
    Window* window_ = nullptr;
    std::optional<std::string> handlerName_;
    std::size_t messageBodyLimit_ = 0;
    bool longMessageLogged_ = false;
    std::function<void(WebView&, const Url&, const std::string&)> loadFailed_;
    // The user's last press of a key or mouse button in this view (see NavigationAction).
    std::uint64_t lastUserInput_ = 0;
    // Set once the main frame's response of the current load has been decided.
    bool mainResponseSeen_ = false;
    // Where the current load was last redirected to, if it was.
    std::optional<Url> redirectedTo_;
    // Content rules: until they are in place, a load waits, so that nothing leaves unfiltered.
    bool contentRulesPending_ = false;
    bool outsideDocumentsBlocked_ = false;
    std::optional<std::pair<Url, double>> waitingLoad_;
    // The time-out of the load this view was asked for; 0 when none runs.
    guint loadTimer_ = 0;
    std::optional<Url> timedLoad_;
};

} // namespace quillora
