#include "platform/linux/gtk/webkit/WebKitWebView.h"
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>
#include "platform/LaunchSteps.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/linux/gtk/webkit/WebKitContentRules.h"
#include "WebKitScriptTexts.h"

namespace quillora {

namespace {

std::map<WebKitWebView*, WebKitView*>& registry() {
    static std::map<WebKitWebView*, WebKitView*> views;
    return views;
}

std::optional<Url> parseUrl(const char* text) {
    if (!text || !*text) return std::nullopt;
    return Url::parse(text);
}

// A policy decision answered when the core calls back; unanswered, the engine's default applies.
std::shared_ptr<WebKitPolicyDecision> retain(WebKitPolicyDecision* decision) {
    return {WEBKIT_POLICY_DECISION(g_object_ref(decision)), FreeWith<g_object_unref>()};
}

// A script dialog answered inside the signal needs nothing more; one still open when the signal
// returns is kept (referenced) until the answer comes and then closed. One dropped unanswered
// closes with the silent answer, so that the page never hangs.
struct PendingDialog {
    WebKitScriptDialog* dialog;
    bool inSignal = true;
    bool answered = false;
    Owned<WebKitScriptDialog, webkit_script_dialog_unref> kept;
    explicit PendingDialog(WebKitScriptDialog* d) : dialog(d) {}
    ~PendingDialog() {
        if (kept && !answered) webkit_script_dialog_close(dialog);
    }
    // Called when the signal handler returns.
    void leaveSignal() {
        inSignal = false;
        if (answered) return;
        kept.reset(webkit_script_dialog_ref(dialog));
    }
    // True when the answer may be given now.
    bool answer() {
        if (answered) return false;
        answered = true;
        return true;
    }
    void finish() {
        if (!inSignal) webkit_script_dialog_close(dialog);
    }
};

// A chooser request answered once; one dropped unanswered is cancelled.
struct PendingChooser {
    Owned<WebKitFileChooserRequest, g_object_unref> request;
    bool answered = false;
    explicit PendingChooser(WebKitFileChooserRequest* r) : request(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(r))) {}
    ~PendingChooser() {
        if (!answered) webkit_file_chooser_request_cancel(request.get());
    }
};

struct PendingPermission {
    Owned<WebKitPermissionRequest, g_object_unref> request;
    bool answered = false;
    explicit PendingPermission(WebKitPermissionRequest* r) : request(WEBKIT_PERMISSION_REQUEST(g_object_ref(r))) {}
    ~PendingPermission() {
        if (!answered) webkit_permission_request_deny(request.get());
    }
};

SecurityOrigin originOf(const Url& url) {
    return SecurityOrigin{url.scheme().value_or(""), url.host().value_or(""), url.port().value_or(0)};
}

std::optional<SecurityOrigin> originOf(const std::string& text) {
    // Sandboxed and other opaque frames report "null".
    if (text == "null") return std::nullopt;
    auto url = Url::parse(text);
    if (!url || !url->scheme()) return std::nullopt;
    return originOf(*url);
}

// The whole string with its length: a NUL inside ends nothing ("open-display\0x" is not a command).
std::optional<std::string> stringProperty(JSCValue* object, const char* name) {
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data ? data : "", size);
}

// The length of a string property in characters, read without copying the string; 0 when the
// property is no string.
std::size_t stringLength(JSCValue* object, const char* name) {
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
    if (!value || !jsc_value_is_string(value)) return 0;
    g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
    if (!length || !jsc_value_is_number(length)) return 0;
    return static_cast<std::size_t>(jsc_value_to_double(length));
}

NavigationAction actionOf(WebKitWebView* view, WebKitNavigationAction* navigation, TargetFrame frame,
                          bool outsideDocumentsBlocked, std::uint64_t userInput) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    NavigationAction action;
    action.url = parseUrl(webkit_uri_request_get_uri(request));
    action.targetFrame = frame;
    action.isUserGesture = webkit_navigation_action_is_user_gesture(navigation);
    action.userInput = userInput;
    action.outsideDocumentsBlocked = outsideDocumentsBlocked;
    action.fromPage = parseUrl(webkit_web_view_get_uri(view));
    // Downloads asked for by the page (the download attribute) start by themselves here.
    action.shouldPerformDownload = false;
    const char* method = webkit_uri_request_get_http_method(request);
    action.method = method ? method : "GET";
    return action;
}

std::vector<std::pair<std::string, std::string>> headersOf(SoupMessageHeaders* headers) {
    std::vector<std::pair<std::string, std::string>> result;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(list)->emplace_back(name, value);
        },
        &result);
    return result;
}

// The engine's code for a load that a content rule stopped before it left (not in its public list).
constexpr int policyErrorBlockedByContentRule = 104;

std::string terminationReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended by the application";
    }
    return "unknown reason";
}

bool isExpectedFailure(GError* error) {
    // A load refused by our own decision, one turned into a download, and one replaced by a
    // newer load end like this; none of them is a failure.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return true;
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

std::string reasonOf(GError* error) {
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, policyErrorBlockedByContentRule)) return "stopped before it left";
    return error->message ? error->message : "unknown error";
}

// Goes on without credentials: nothing is asked, nothing is sent, and the page shows the server's
// own refusal, as when a user declines to sign in.
void refuseChallenge(WebKitAuthenticationRequest* request) { webkit_authentication_request_authenticate(request, nullptr); }

std::optional<SecurityOrigin> originOf(WebKitSecurityOrigin* origin) {
    if (!origin) return std::nullopt;
    const char* protocol = webkit_security_origin_get_protocol(origin);
    const char* host = webkit_security_origin_get_host(origin);
    if (!protocol || !host) return std::nullopt;
    return SecurityOrigin{protocol, host, webkit_security_origin_get_port(origin)};
}

} // namespace

WebKitView::WebKitView(WebKitWebContext* context, const WebViewConfiguration& configuration)
    : delegate_(configuration.delegate),
      handlerName_(configuration.messageHandlerName),
      messageBodyLimit_(configuration.messageBodyLimit),
      loadFailed_(configuration.loadFailed),
      processEnded_(configuration.processEnded),
      reloadAsked_(configuration.reloadAsked) {
    contentManager_.reset(webkit_user_content_manager_new());
    // No related view: each view gets a web process of its own, so that a page that spins, crashes
    // or runs out of memory costs only its own window.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                contentManager_.get(), nullptr));
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    registry()[view_.get()] = this;

    if (!configuration.gpuCompositing) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_.get()),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (delegate_) {
        WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
        // The support call needs camera and microphone; the core decides who gets them.
        webkit_settings_set_enable_media_stream(settings, TRUE);
        // Windows that the web application opens from a timer or after a request must reach the
        // new-window rule; the engine would drop them silently without a click.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        connectDelegateSignals();
    } else {
        connectSilentSignals();
    }
    g_signal_connect(view_.get(), "key-press-event", G_CALLBACK(onReloadKey), this);
    // Always: a prewarm's own events must be seen to end it, also in a view that reports none.
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    if (handlerName_) installBridge(*handlerName_);
    if (configuration.contentRules) installContentRules(*configuration.contentRules);
}

WebKitView::~WebKitView() {
    cancelLoadTimer();
    if (prewarmEnd_) g_source_remove(prewarmEnd_);
    registry().erase(view_.get());
    // Destroying the widget emits signals of its own; none may reach this half-gone object.
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(contentManager_.get(), this);
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_widget_destroy(widget);
}

WebKitView* WebKitView::find(WebKitWebView* view) {
    auto it = registry().find(view);
    return it == registry().end() ? nullptr : it->second;
}

void WebKitView::installBridge(const std::string& handlerName) {
    // The handler exists only in the isolated world: a frame's own scripts, cross-origin frames
    // included, cannot reach it, so the origin the relay reports is the frame's true one.
    std::string signal = "script-message-received::" + handlerName;
    g_signal_connect(contentManager_.get(), signal.c_str(), G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(contentManager_.get(), handlerName.c_str(),
                                                                          bridgeWorld);

    std::string argument = "(" + nlohmann::json(handlerName).dump() + ", " + std::to_string(messageBodyLimit_) + ");";
    std::string relay = std::string(webKitScripts::bridge_relay_js) + argument;
    std::string shim = std::string(webKitScripts::bridge_shim_js) + argument;
    g_autoptr(WebKitUserScript) relayScript = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld,
        nullptr, nullptr);
    g_autoptr(WebKitUserScript) shimScript =
        webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), relayScript);
    webkit_user_content_manager_add_script(contentManager_.get(), shimScript);
}

void WebKitView::installContentRules(const std::string& rules) {
    contentRulesPending_ = true;
    // The view may be gone when the compiled rules arrive: look it up again then.
    WebKitWebView* key = view_.get();
    webKitContentRules::request(rules, [key](WebKitUserContentFilter* filter) {
        if (WebKitView* self = find(key)) self->contentRulesReady(filter);
    });
}

void WebKitView::contentRulesReady(WebKitUserContentFilter* filter) {
    contentRulesPending_ = false;
    if (filter) {
        webkit_user_content_manager_add_filter(contentManager_.get(), filter);
        outsideDocumentsBlocked_ = true;
    }
    startWaiting();
}

void WebKitView::connectDelegateSignals() {
    WebKitWebView* view = view_.get();
    // Before the engine's own handlers, which take the presses to the page.
    g_signal_connect(view, "button-press-event", G_CALLBACK(onUserInput), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onUserInput), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(onFileChooser), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), this);
}

void WebKitView::connectSilentSignals() {
    WebKitWebView* view = view_.get();
    g_signal_connect(view, "script-dialog", G_CALLBACK(onSilentScriptDialog), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(onSilentFileChooser), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onSilentPermissionRequest), this);
    g_signal_connect(view, "authenticate", G_CALLBACK(onSilentAuthenticate), this);
}

std::optional<Url> WebKitView::url() const {
    // The prewarm's empty document is no address of the page's: the view has shown nothing yet.
    if (blankShown_) return std::nullopt;
    return parseUrl(webkit_web_view_get_uri(view_.get()));
}

void WebKitView::prewarm() {
    // Only a view that has loaded nothing yet: anything else already has its process.
    // Nor one whose page is already asked for: it only waits for its content rules.
    if (prewarming_ || blankShown_ || waiting_ || webkit_web_view_get_uri(view_.get())) return;
    prewarming_ = true;
    blankShown_ = true;
    launchSteps::reached("web process starting ahead of the page");
    // An unloaded view shows the window's background through it; the empty document is painted
    // in that colour, so that the window looks as before until a page of ours commits.
    GdkRGBA windowColour;
    if (gtk_style_context_lookup_color(gtk_widget_get_style_context(widget()), "theme_bg_color", &windowColour)) {
        GdkRGBA pageColour;
        webkit_web_view_get_background_color(view_.get(), &pageColour);
        pageBackground_ = pageColour;
        webkit_web_view_set_background_color(view_.get(), &windowColour);
    }
    // The engine starts a view's web process only with its first load; an empty document is the
    // cheapest one.
    webkit_web_view_load_uri(view_.get(), "about:blank");
}

void WebKitView::load(const Url& url, double timeout) {
    cancelLoadTimer();
    afterPrewarm_ = nullptr;
    // The time-out counts from the request, also while the load waits: the user waits as long.
    startLoadTimer(url, timeout);
    whenReady([this, url] { webkit_web_view_load_uri(view_.get(), url.string().c_str()); });
}

void WebKitView::whenReady(std::function<void()> start) {
    waiting_ = std::move(start);
    startWaiting();
}

void WebKitView::startWaiting() {
    if (contentRulesPending_ || prewarming_ || !waiting_) return;
    auto start = std::exchange(waiting_, nullptr);
    blankShown_ = false;
    start();
}

void WebKitView::prewarmEnded() {
    if (!prewarming_) {
        // The process ended after the load it had been started for went to it: once more.
        startWaiting();
        return;
    }
    prewarming_ = false;
    launchSteps::reached("web process ready");
    afterPrewarm_ = waiting_;
    startWaiting();
}

void WebKitView::startLoadTimer(const Url& url, double timeout) {
    // The engine's own network time-outs are minutes long; the page's answer has `timeout`.
    if ((delegate_ || loadFailed_) && timeout > 0) {
        timedLoad_ = url;
        loadTimer_ = g_timeout_add(static_cast<guint>(timeout * 1000), onLoadTimedOut, this);
    }
}

void WebKitView::cancelLoadTimer() {
    if (loadTimer_) g_source_remove(loadTimer_);
    loadTimer_ = 0;
    timedLoad_.reset();
}

gboolean WebKitView::onLoadTimedOut(gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->loadTimer_ = 0;
    auto url = std::exchange(self->timedLoad_, std::nullopt);
    // A load still waiting (for a prewarm that hangs) is given up with the one that was issued.
    self->waiting_ = nullptr;
    // The stopped load reports itself as cancelled, which is not taken for a failure.
    webkit_web_view_stop_loading(self->view_.get());
    if (url) self->reportFailedLoad(*url, "no answer within the time-out");
    return G_SOURCE_REMOVE;
}

void WebKitView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (self->prewarming_) {
        log::info("web", "the web process ended while it started ahead of the page; the page starts a new one");
    } else if (self->afterPrewarm_) {
        log::info("web", "the web process started ahead of the page ended before the page came; it starts a new one");
        self->waiting_ = std::exchange(self->afterPrewarm_, nullptr);
    } else {
        if (self->processEnded_) self->processEnded_(*self, terminationReason(reason));
        return;
    }
    self->endPrewarmSoon();
}

void WebKitView::endPrewarmSoon() {
    // Not within the engine's signal: a process that ends reports the empty document's end first
    // and then clears the page's state, which would drop a load issued in between. Later, also
    // whatever the engine still reports of the empty document in this turn is taken for it.
    if (!prewarmEnd_) prewarmEnd_ = g_idle_add(onPrewarmEnd, this);
}

gboolean WebKitView::onPrewarmEnd(gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->prewarmEnd_ = 0;
    self->prewarmEnded();
    return G_SOURCE_REMOVE;
}

bool WebKitView::reportFailedLoad(const Url& url, const std::string& reason) {
    if (delegate_) return delegate_->didFailProvisionalNavigation(*this, url, reason);
    if (!loadFailed_) return false;
    loadFailed_(*this, url, reason);
    return true;
}

void WebKitView::loadHTMLString(const std::string& html) {
    cancelLoadTimer();
    waiting_ = nullptr;
    afterPrewarm_ = nullptr;
    // Not before a prewarm has ended: its late events would be taken for this document's.
    if (prewarming_) {
        waiting_ = [this, html] { webkit_web_view_load_html(view_.get(), html.c_str(), nullptr); };
        return;
    }
    blankShown_ = false;
    webkit_web_view_load_html(view_.get(), html.c_str(), nullptr);
}

void WebKitView::reloadFromOrigin() { webkit_web_view_reload_bypass_cache(view_.get()); }

void WebKitView::evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> completion) {
    using Completion = std::function<void(std::optional<std::string>)>;
    webkit_web_view_evaluate_javascript(
        view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion> pending(static_cast<Completion*>(data));
            std::optional<std::string> text;
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) log::debug("web", "script gave no value: ", error->message);
            if (value && jsc_value_is_string(value)) {
                g_autofree char* chars = jsc_value_to_string(value);
                if (chars) text = chars;
            }
            (*pending)(std::move(text));
        },
        new Completion(std::move(completion)));
}

void WebKitView::removeScriptMessageHandler(const std::string& name) {
    webkit_user_content_manager_unregister_script_message_handler_in_world(contentManager_.get(), name.c_str(),
                                                                            bridgeWorld);
    // Unregistered, the handler hears nothing more; a message already queued finds no name.
    if (handlerName_ == name) handlerName_.reset();
}

void WebKitView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (self->prewarming_) {
        // Started comes from the web process: it is up. Finished is the last event of any load,
        // also of one that failed.
        if (event == WEBKIT_LOAD_STARTED) launchSteps::reached("web process up");
        if (event == WEBKIT_LOAD_FINISHED) self->endPrewarmSoon();
        return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->afterPrewarm_ = nullptr;
        if (auto colour = std::exchange(self->pageBackground_, std::nullopt))
            webkit_web_view_set_background_color(self->view_.get(), &*colour);
    }
    if (!self->delegate_ && !self->loadFailed_) return;
    if (event == WEBKIT_LOAD_STARTED) {
        self->mainResponseSeen_ = false;
        self->redirectedTo_.reset();
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The page answered: the time-out is over.
        self->cancelLoadTimer();
        if (self->delegate_) self->delegate_->didCommitNavigation(*self);
    }
    if (event == WEBKIT_LOAD_FINISHED && self->delegate_) self->delegate_->didFinishNavigation(*self);
}

gboolean WebKitView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    // The empty document shows no error page of the engine's either; its finish event follows.
    if (self->prewarming_) return TRUE;
    self->afterPrewarm_ = nullptr;
    if (!self->delegate_ && !self->loadFailed_) return FALSE;
    // The load is over, also when it became a download; only one replaced by a newer load
    // (cancelled) leaves the newer load's time-out running.
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) self->cancelLoadTimer();
    // Only a main-frame load that failed before any response: once the response was decided,
    // the browser has already been asked (or the page was let in).
    if (self->mainResponseSeen_ || event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) return FALSE;
    if (isExpectedFailure(error)) return FALSE;
    auto url = parseUrl(uri);
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, policyErrorBlockedByContentRule) && self->redirectedTo_) {
        url = std::exchange(self->redirectedTo_, std::nullopt);
    }
    if (!url) {
        log::warning("web", "a page without a readable address failed to load: ", reasonOf(error));
        return FALSE;
    }
    return self->reportFailedLoad(*url, reasonOf(error)) ? TRUE : FALSE;
}

gboolean WebKitView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (self->prewarming_) {
        // Only the empty document is loading; the core has asked for nothing yet.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Let it through to "create", where every new-window request is routed once.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        // The engine does not say which frame a navigation targets at this stage.
        WebKitNavigationAction* engineAction = webkit_navigation_policy_decision_get_navigation_action(navigation);
        NavigationAction action = actionOf(self->view_.get(), engineAction, TargetFrame::Unknown, self->outsideDocumentsBlocked_, self->lastUserInput_);
        // A load stopped after a redirect is reported under the address it started from.
        if (webkit_navigation_action_is_redirect(engineAction)) self->redirectedTo_ = action.url;
        auto held = retain(decision);
        self->delegate_->decidePolicyForNavigationAction(*self, action, [held](NavigationActionPolicy policy) {
            switch (policy) {
            case NavigationActionPolicy::Allow: webkit_policy_decision_use(held.get()); break;
            case NavigationActionPolicy::Download: webkit_policy_decision_download(held.get()); break;
            case NavigationActionPolicy::Cancel: webkit_policy_decision_ignore(held.get()); break;
            }
        });
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* uriResponse = webkit_response_policy_decision_get_response(responseDecision);
        NavigationResponse response;
        response.url = parseUrl(webkit_uri_response_get_uri(uriResponse));
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(uriResponse);
        response.isHttp = headers != nullptr;
        if (headers) response.headers = headersOf(headers);
        response.canShowMimeType = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
        response.isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
        if (response.isMainFrame) self->mainResponseSeen_ = true;
        auto held = retain(decision);
        self->delegate_->decidePolicyForNavigationResponse(*self, response, [held](NavigationResponsePolicy policy) {
            switch (policy) {
            case NavigationResponsePolicy::Allow: webkit_policy_decision_use(held.get()); break;
            case NavigationResponsePolicy::Download: webkit_policy_decision_download(held.get()); break;
            case NavigationResponsePolicy::Cancel: webkit_policy_decision_ignore(held.get()); break;
            }
        });
        return TRUE;
    }
    return FALSE;
}

GtkWidget* WebKitView::onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->delegate_->createWebView(*self, actionOf(self->view_.get(), navigation, TargetFrame::None, self->outsideDocumentsBlocked_, self->lastUserInput_));
    // No view is ever given back: the page that asked gets no window object.
    return nullptr;
}

gboolean WebKitView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return TRUE;  // handled: nothing is shown
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        auto pending = std::make_shared<PendingDialog>(dialog);
        self->delegate_->runJavaScriptConfirmPanel(*self, webkit_script_dialog_get_message(dialog),
                                                   [pending](bool confirmed) {
                                                       if (!pending->answer()) return;
                                                       webkit_script_dialog_confirm_set_confirmed(pending->dialog,
                                                                                                  confirmed);
                                                       pending->finish();
                                                   });
        pending->leaveSignal();
        return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        auto pending = std::make_shared<PendingDialog>(dialog);
        const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
        std::optional<std::string> initial;
        if (defaultText) initial = defaultText;
        self->delegate_->runJavaScriptTextInputPanel(*self, webkit_script_dialog_get_message(dialog), initial,
                                                     [pending](std::optional<std::string> text) {
                                                         if (!pending->answer()) return;
                                                         if (text)
                                                             webkit_script_dialog_prompt_set_text(pending->dialog,
                                                                                                  text->c_str());
                                                         pending->finish();
                                                     });
        pending->leaveSignal();
        return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // No question of our own: the page may be left.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    return FALSE;
}

gboolean WebKitView::onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    auto pending = std::make_shared<PendingChooser>(request);
    OpenPanelParameters parameters;
    parameters.allowsMultipleSelection = webkit_file_chooser_request_get_select_multiple(request);
    // Through the main queue behind the page's messages: a message the page posted before it
    // asked for the chooser ("pick-pdf") reaches the host first, as the page sent it.
    std::weak_ptr<WebKitView> weakSelf = self->weak_from_this();
    MainQueue::main().async([weakSelf, pending, parameters] {
        auto view = weakSelf.lock();
        if (!view || !view->delegate_) return;
        view->delegate_->runOpenPanel(*view, parameters, [pending](std::optional<std::vector<Url>> urls) {
            if (pending->answered) return;
            pending->answered = true;
            if (!urls || urls->empty()) {
                webkit_file_chooser_request_cancel(pending->request.get());
                return;
            }
            std::vector<std::string> paths;
            for (const auto& url : *urls) paths.push_back(url.filePath().string());
            std::vector<const char*> list;
            for (const auto& path : paths) list.push_back(path.c_str());
            list.push_back(nullptr);
            webkit_file_chooser_request_select_files(pending->request.get(), list.data());
        });
    });
    return TRUE;
}

gboolean WebKitView::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The request names no frame: the top-level page decides (the engine itself refuses
    // cross-origin frames that the page did not delegate the camera to).
    SecurityOrigin origin;
    if (auto page = parseUrl(webkit_web_view_get_uri(view))) origin = originOf(*page);
    auto pending = std::make_shared<PendingPermission>(request);
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    MediaCaptureType type = MediaCaptureType::CameraAndMicrophone;
    if (webkit_user_media_permission_is_for_display_device(media)) type = MediaCaptureType::Display;
    else if (!webkit_user_media_permission_is_for_audio_device(media)) type = MediaCaptureType::Camera;
    else if (!webkit_user_media_permission_is_for_video_device(media)) type = MediaCaptureType::Microphone;
    self->delegate_->requestMediaCapturePermission(*self, origin, type, [pending](PermissionDecision decision) {
        if (pending->answered) return;
        pending->answered = true;
        if (decision == PermissionDecision::Grant) webkit_permission_request_allow(pending->request.get());
        else webkit_permission_request_deny(pending->request.get());
    });
    return TRUE;
}

gboolean WebKitView::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    // A proxy's challenge is the user's own network set-up, not a page's.
    if (webkit_authentication_request_is_for_proxy(request)) return FALSE;
    g_autoptr(WebKitSecurityOrigin) engineOrigin = webkit_authentication_request_get_security_origin(request);
    auto origin = originOf(engineOrigin);
    // Allowed: the engine asks the user as it always does.
    if (origin && self->delegate_->allowsAuthenticationChallenge(*self, *origin)) return FALSE;
    refuseChallenge(request);
    return TRUE;
}

gboolean WebKitView::onSilentAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    if (webkit_authentication_request_is_for_proxy(request)) return FALSE;
    refuseChallenge(request);
    return TRUE;
}

gboolean WebKitView::onSilentScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // Alerts show nothing, confirm answers false, prompt answers no value, leaving is allowed.
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
}

gboolean WebKitView::onSilentFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean WebKitView::onSilentPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void WebKitView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (!self->delegate_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_object(value)) return;
    // The page's relay drops longer bodies; one that still came is dropped before it is copied.
    if (stringLength(value, "body") > self->messageBodyLimit_) {
        if (!std::exchange(self->longMessageLogged_, true))
            log::info("web", "a page message longer than any command was dropped (and any more will be)");
        return;
    }
    std::optional<SecurityOrigin> origin;
    if (auto text = stringProperty(value, "origin")) origin = originOf(*text);
    std::optional<std::string> body = stringProperty(value, "body");

    // Through the main queue, so that a modal alert holds the message back until it ends.
    std::weak_ptr<WebKitView> weakSelf = self->weak_from_this();
    MainQueue::main().async([weakSelf, origin, body] {
        auto view = weakSelf.lock();
        if (!view || !view->delegate_ || !view->handlerName_) return;
        view->delegate_->didReceiveScriptMessage(ScriptMessage{origin, body, view.get()});
    });
}

gboolean WebKitView::onReloadKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    bool reload = (event->keyval == GDK_KEY_F5 && modifiers == 0) ||
                  ((event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && modifiers == GDK_CONTROL_MASK);
    if (!reload || self->prewarming_) return FALSE;
    if (self->reloadAsked_) self->reloadAsked_(*self);
    else webkit_web_view_reload(self->view_.get());
    return TRUE;
}

gboolean WebKitView::onUserInput(GtkWidget*, GdkEvent*, gpointer data) {
    static std::uint64_t presses = 0;
    static_cast<WebKitView*>(data)->lastUserInput_ = ++presses;
    return FALSE;
}

} // namespace quillora
