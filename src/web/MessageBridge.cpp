#include <memory>
#include <string>
#include "app/AppDelegate.h"
#include "app/Globals.h"
#include "texts/Texts.h"
#include "update/Updater.h"

namespace quillora {

namespace {

// Only a frame whose own origin is the local server may command the application. Host and port
// are compared exactly as written: "localhost" or another port is another sender.
bool isFromLocalServer(const ScriptMessage& message) {
    if (!message.origin) return false;
    const Url& base = pageURL();
    if (message.origin->host != base.host().value_or("")) return false;
    return message.origin->port == base.port().value_or(0);
}

} // namespace

void AppDelegate::didReceiveScriptMessage(const ScriptMessage& message) {
    if (!isFromLocalServer(message)) return;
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
        if (update) return askToInstall(*update);
        std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
        Updater::check([weakSelf](std::optional<UpdateInfo> found) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (found) {
                self->update = found;
                self->refreshStatusMenu();
                self->askToInstall(*found);
                return;
            }
            self->platform().application().activateIgnoringOtherApps();
            Alert alert;
            alert.messageText = Texts::get("update.noneTitle");
            alert.informativeText = Texts::get("update.noneText", {Updater::current()});
            self->platform().runModal(alert);
        });
        return;
    }
}

} // namespace quillora
