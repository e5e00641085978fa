#include "platform/linux/gtk/WebKitWebView.h"
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>
#include "platform/MainQueue.h"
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
    return {WEBKIT_POLICY_DECISION(g_object_ref(decision)), [](WebKitPolicyDecision* d) { g_object_unref(d); }};
}

// A script dialog answered inside the signal needs nothing more; one still open when the signal
// returns is kept (referenced) until the answer comes and then closed. One dropped unanswered
// closes with the silent answer, so that the page never hangs.
struct PendingDialog {
    WebKitScriptDialog* dialog;
    bool inSignal = true;
    bool answered = false;
    bool kept = false;
    explicit PendingDialog(WebKitScriptDialog* d) : dialog(d) {}
    ~PendingDialog() {
        if (!kept) return;
        if (!answered) webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    }
    // Called when the signal handler returns.
    void leaveSignal() {
        inSignal = false;
        if (answered) return;
        webkit_script_dialog_ref(dialog);
        kept = true;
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
    WebKitFileChooserRequest* request;
    bool answered = false;
    explicit PendingChooser(WebKitFileChooserRequest* r) : request(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(r))) {}
    ~PendingChooser() {
        if (!answered) webkit_file_chooser_request_cancel(request);
        g_object_unref(request);
    }
};

struct PendingPermission {
    WebKitPermissionRequest* request;
    bool answered = false;
    explicit PendingPermission(WebKitPermissionRequest* r) : request(WEBKIT_PERMISSION_REQUEST(g_object_ref(r))) {}
    ~PendingPermission() {
        if (!answered) webkit_permission_request_deny(request);
        g_object_unref(request);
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

std::optional<std::string> stringProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> result;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (text) result = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    return result;
}

NavigationAction actionOf(WebKitNavigationAction* navigation, TargetFrame frame) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    NavigationAction action;
    action.url = parseUrl(webkit_uri_request_get_uri(request));
    action.targetFrame = frame;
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

bool isExpectedFailure(GError* error) {
    // A refused load and a load turned into a download end like this; neither is a failure.
    if (error->domain == WEBKIT_POLICY_ERROR) return true;
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

} // namespace

WebKitView::WebKitView(WebKitWebContext* context, const WebViewConfiguration& configuration)
    : delegate_(configuration.delegate), handlerName_(configuration.messageHandlerName) {
    contentManager_ = webkit_user_content_manager_new();
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                contentManager_, nullptr));
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
    registry()[view_] = this;

    if (delegate_) {
        // The support call needs camera and microphone; the core decides who gets them.
        webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view_), TRUE);
        connectDelegateSignals();
    } else {
        connectSilentSignals();
    }
    if (handlerName_) installBridge(*handlerName_);
}

WebKitView::~WebKitView() {
    registry().erase(view_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(contentManager_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    }
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
    g_object_unref(contentManager_);
}

WebKitView* WebKitView::find(WebKitWebView* view) {
    auto it = registry().find(view);
    return it == registry().end() ? nullptr : it->second;
}

void WebKitView::installBridge(const std::string& handlerName) {
    // The handler exists only in the isolated world: a frame's own scripts, cross-origin frames
    // included, cannot reach it, so the origin the relay reports is the frame's true one.
    std::string signal = "script-message-received::" + handlerName;
    g_signal_connect(contentManager_, signal.c_str(), G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(contentManager_, handlerName.c_str(),
                                                                          bridgeWorld);

    std::string argument = "(" + nlohmann::json(handlerName).dump() + ");";
    std::string relay = std::string(webKitScripts::bridge_relay_js) + argument;
    std::string shim = std::string(webKitScripts::bridge_shim_js) + argument;
    WebKitUserScript* relayScript = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld,
        nullptr, nullptr);
    WebKitUserScript* shimScript =
        webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, relayScript);
    webkit_user_content_manager_add_script(contentManager_, shimScript);
    webkit_user_script_unref(relayScript);
    webkit_user_script_unref(shimScript);
}

void WebKitView::connectDelegateSignals() {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onFileChooser), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionRequest), this);
}

void WebKitView::connectSilentSignals() {
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onSilentScriptDialog), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onSilentFileChooser), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onSilentPermissionRequest), this);
}

std::optional<Url> WebKitView::url() const { return parseUrl(webkit_web_view_get_uri(view_)); }

void WebKitView::load(const Url& url, double /*timeout*/) {
    // The engine applies its own network time-outs; a request carries none here.
    webkit_web_view_load_uri(view_, url.string().c_str());
}

void WebKitView::loadHTMLString(const std::string& html) { webkit_web_view_load_html(view_, html.c_str(), nullptr); }

void WebKitView::reloadFromOrigin() { webkit_web_view_reload_bypass_cache(view_); }

void WebKitView::evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> completion) {
    using Completion = std::function<void(std::optional<std::string>)>;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion> pending(static_cast<Completion*>(data));
            std::optional<std::string> text;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value && jsc_value_is_string(value)) {
                char* chars = jsc_value_to_string(value);
                if (chars) text = chars;
                g_free(chars);
            }
            if (value) g_object_unref(value);
            (*pending)(std::move(text));
        },
        new Completion(std::move(completion)));
}

void WebKitView::removeScriptMessageHandler(const std::string& name) {
    webkit_user_content_manager_unregister_script_message_handler_in_world(contentManager_, name.c_str(),
                                                                            bridgeWorld);
    if (handlerName_ == name) {
        g_signal_handlers_disconnect_by_func(contentManager_, reinterpret_cast<gpointer>(onScriptMessage), this);
        handlerName_.reset();
    }
}

void WebKitView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->mainResponseSeen_ = false;
    if (event == WEBKIT_LOAD_FINISHED) self->delegate_->didFinishNavigation(*self);
}

gboolean WebKitView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    // Only a main-frame load that failed before any response: once the response was decided,
    // the browser has already been asked (or the page was let in).
    if (self->mainResponseSeen_ || event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) return FALSE;
    if (isExpectedFailure(error)) return FALSE;
    auto url = parseUrl(uri);
    if (!url) return FALSE;
    // Handed elsewhere: the current page stays instead of an error page.
    return self->delegate_->didFailProvisionalNavigation(*self, *url) ? TRUE : FALSE;
}

gboolean WebKitView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Let it through to "create", where every new-window request is routed once.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        // The engine does not say which frame a navigation targets at this stage.
        NavigationAction action =
            actionOf(webkit_navigation_policy_decision_get_navigation_action(navigation), TargetFrame::Unknown);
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
    self->delegate_->createWebView(*self, actionOf(navigation, TargetFrame::None));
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
    self->delegate_->runOpenPanel(*self, parameters, [pending](std::optional<std::vector<Url>> urls) {
        if (pending->answered) return;
        pending->answered = true;
        if (!urls || urls->empty()) {
            webkit_file_chooser_request_cancel(pending->request);
            return;
        }
        std::vector<std::string> paths;
        for (const auto& url : *urls) paths.push_back(url.filePath().string());
        std::vector<const char*> list;
        for (const auto& path : paths) list.push_back(path.c_str());
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(pending->request, list.data());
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
    self->delegate_->requestMediaCapturePermission(*self, origin, [pending](PermissionDecision decision) {
        if (pending->answered) return;
        pending->answered = true;
        if (decision == PermissionDecision::Grant) webkit_permission_request_allow(pending->request);
        else webkit_permission_request_deny(pending->request);
    });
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

} // namespace quillora
