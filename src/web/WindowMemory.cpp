#include "web/WindowMemory.h"
#include "app/AppDelegate.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace quillora {

void releaseWebViewOnClose(const std::shared_ptr<Window>& window) {
    std::weak_ptr<Window> weakWindow = window;
    window->observeWillClose([weakWindow] {
        if (auto closing = weakWindow.lock()) closing->setContentView(nullptr);
    });
}

void dropHiddenWebViews(AppDelegate& delegate) {
    if (!delegate.downloads.empty()) {
        log::info("memory", "a download is running: hidden windows keep their pages");
        return;
    }
    int dropped = 0;
    for (auto* field : {&delegate.window, &delegate.invoiceWindow}) {
        const std::shared_ptr<Window>& hidden = *field;
        if (!hidden || hidden->isVisible() || !hidden->webView()) continue;
        hidden->setContentView(nullptr);
        ++dropped;
    }
    if (dropped) log::info("memory", "released the pages of ", dropped, " hidden window(s)");
}

} // namespace quillora
