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
#include "platform/Cleanup.h"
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
    void prewarm() override;
    void loadHTMLString(const std::string& html) override;
    void reloadFromOrigin() override;
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> completion) override;
    void removeScriptMessageHandler(const std::string& name) override;
    Window* window() const override { return window_; }

    // NativeView
    GtkWidget* widget() override { return GTK_WIDGET(view_.get()); }
    void attachedToWindow(Window* window) override { window_ = window; }

    WebViewDelegate* delegate() const { return delegate_; }
    // The user's last press in this view, numbered as in NavigationAction; 0 for none.
    std::uint64_t lastUserInput() const { return lastUserInput_; }
    WebKitWebView* webKitWebView() const { return view_.get(); }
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
    void whenReady(std::function<void()> start);
    void startWaiting();
    void endPrewarmSoon();
    void prewarmEnded();
    void startLoadTimer(const Url& url, double timeout);
    void cancelLoadTimer();
    bool reportFailedLoad(const Url& url, const std::string& reason);

    static gboolean onLoadTimedOut(gpointer self);
    static gboolean onPrewarmEnd(gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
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
    static gboolean onReloadKey(GtkWidget*, GdkEventKey* event, gpointer self);

    WebViewDelegate* delegate_ = nullptr;
    Owned<WebKitUserContentManager, g_object_unref> contentManager_;
    Owned<WebKitWebView, g_object_unref> view_;
    Window* window_ = nullptr;
    std::optional<std::string> handlerName_;
    std::size_t messageBodyLimit_ = 0;
    bool longMessageLogged_ = false;
    std::function<void(WebView&, const Url&, const std::string&)> loadFailed_;
    std::function<void(WebView&, const std::string&)> processEnded_;
    std::function<void(WebView&)> reloadAsked_;
    // The user's last press of a key or mouse button in this view (see NavigationAction).
    std::uint64_t lastUserInput_ = 0;
    // Set once the main frame's response of the current load has been decided.
    bool mainResponseSeen_ = false;
    // Where the current load was last redirected to, if it was.
    std::optional<Url> redirectedTo_;
    // Content rules: until they are in place, a load waits, so that nothing leaves unfiltered.
    bool contentRulesPending_ = false;
    bool outsideDocumentsBlocked_ = false;
    // The empty document that starts the web process early is loading: every event of the view
    // is its own, none reaches the delegate, and a load of ours waits until it has ended.
    bool prewarming_ = false;
    // The view shows that empty document and has been asked for nothing else yet.
    bool blankShown_ = false;
    guint prewarmEnd_ = 0;
    // The view's own background, while the empty document borrows the window's.
    std::optional<GdkRGBA> pageBackground_;
    // The latest load asked for while the view was not ready for it; a newer one replaces it.
    std::function<void()> waiting_;
    // The load issued as the prewarm ended, until it commits or fails: a process killed late in
    // the empty document ends only after that load went to it, and takes the load along.
    std::function<void()> afterPrewarm_;
    // The time-out of the load this view was asked for; 0 when none runs.
    guint loadTimer_ = 0;
    std::optional<Url> timedLoad_;
};

} // namespace quillora
