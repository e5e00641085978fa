#include "platform/Log.h"
#include "platform/Window.h"
#include "web/WebWindows.h"

namespace quillora {

void WebWindows::dropHiddenWebViews() {
    if (!downloads.empty()) {
        log::info("memory", "a download is running: hidden windows keep their pages");
        return;
    }
    int dropped = 0;
    for (const std::shared_ptr<Window>& hidden : {window, invoiceWindow}) {
        if (!hidden || hidden->isVisible() || !hidden->webView()) continue;
        hidden->setContentView(nullptr);
        ++dropped;
    }
    if (dropped) log::info("memory", "released the pages of ", dropped, " hidden window(s)");
}

} // namespace quillora
