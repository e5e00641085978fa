#include "web/WindowMemory.h"
#include "platform/Window.h"

namespace quillora {

void releaseWebViewOnClose(const std::shared_ptr<Window>& window) {
    // Weak, because the window's own observer must not keep the window alive.
    std::weak_ptr<Window> weakWindow = window;
    window->observeWillClose([weakWindow] {
        if (auto closing = weakWindow.lock()) closing->setContentView(nullptr);
    });
}

} // namespace quillora
