#pragma once
#include <memory>

namespace quillora {

class AppDelegate;
class Window;

// A web view holds a web process of its own (about a hundred megabytes); windows that nobody sees
// give theirs back, and get a new one when they are shown again.

// Drops `window`'s web view each time the window is closed; the window object itself stays.
void releaseWebViewOnClose(const std::shared_ptr<Window>& window);

// Under memory pressure: drops the web views of the main and invoice windows while they are
// hidden. A window with a download in flight keeps its view, so the download is not cut off.
void dropHiddenWebViews(AppDelegate& delegate);

} // namespace quillora
