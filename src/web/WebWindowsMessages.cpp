#include "web/WebWindows.h"
#include <memory>
#include <string>
#include "platform/MainQueue.h"

namespace quillora {

namespace {

// How long a page's "pick-pdf" waits for the chooser it announces, in seconds.
constexpr double pickPdfLifetime = 1.0;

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
        // For the chooser this page asks for in the same handler: the host takes the page's
        // chooser requests behind its earlier messages, and one asked for together with this
        // message follows it within moments; a later, unrelated chooser comes after the expiry.
        const WebView* sender = message.webView;
        std::uint64_t turn = ++messageTurns;
        pdfRequests[sender] = turn;
        std::weak_ptr<WebWindows> weakSelf = weak_from_this();
        MainQueue::main().asyncAfter(pickPdfLifetime, [weakSelf, sender, turn] {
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
