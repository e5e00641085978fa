#include "web/WebWindows.h"
#include <memory>
#include <string>
#include "platform/MainQueue.h"

namespace quillora {

namespace {

// Only a frame whose own origin is the local server may command the application. Host and port
// are compared exactly as written: "localhost" or another port is another sender.
bool isFromLocalServer(const ScriptMessage& message, const Url& base) {
    if (!message.origin) return false;
    if (message.origin->host != base.host().value_or("")) return false;
    return message.origin->port == base.port().value_or(0);
}

} // namespace

void WebWindows::didReceiveScriptMessage(const ScriptMessage& message) {
    if (!isFromLocalServer(message, pageURL())) return;
    if (!message.body) return;
    const std::string& body = *message.body;

    if (body == "open-display") return showDisplay();
    if (body == "open-call") return showCall();
    if (body == "close-call") {
        if (!callWindow) return;
        if (!message.webView) return;
        Window* sender = message.webView->window();
        if (!sender || sender != callWindow.get()) return;
        // Closing clears the field; this reference keeps the window alive until close returns.
        std::shared_ptr<Window> closing = callWindow;
        closing->close();
        return;
    }
    if (body == "pick-pdf") {
        // For the chooser this page asks for next, within the same turn: the host takes the
        // page's chooser requests behind its earlier messages, so one asked for together with this
        // message comes before the expiry below, and a later, unrelated one after it.
        const WebView* sender = message.webView;
        std::uint64_t turn = ++messageTurns;
        pdfRequests[sender] = turn;
        std::weak_ptr<WebWindows> weakSelf = weak_from_this();
        MainQueue::main().async([weakSelf, sender, turn] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto request = self->pdfRequests.find(sender);
            if (request != self->pdfRequests.end() && request->second == turn) self->pdfRequests.erase(request);
        });
        return;
    }
    if (body == "install-update") {
        // The same as the status menu's update item: offer a known release, else look for one.
        // Once at a time per page, and not again right after the answer.
        if (!updateRequests.begin(message.webView)) return;
        if (links_.installUpdate) links_.installUpdate();
        updateRequests.answered(message.webView);
        return;
    }
}

} // namespace quillora
