#pragma once
#include <memory>

namespace quillora {

class Window;

// A web view holds a web process of its own (about a hundred megabytes); windows that nobody sees
// give theirs back, and get a new one when they are shown again. Dropping the hidden windows'
// views under memory pressure is WebWindows::dropHiddenWebViews (web/WebWindowsMemory.cpp).

// Drops `window`'s web view each time the window is closed; the window object itself stays.
void releaseWebViewOnClose(const std::shared_ptr<Window>& window);

} // namespace quillora
