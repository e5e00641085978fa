#include "web/WebWindows.h"
#include <memory>
#include <string>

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
        nextPanelIsPdf = true;
        return;
    }
    if (body == "install-update") {
        // The same as the status menu's update item: offer a known release, else look for one.
        if (links_.installUpdate) links_.installUpdate();
        return;
    }
}

} // namespace quillora
