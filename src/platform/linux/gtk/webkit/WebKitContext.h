#pragma once
#include <functional>
#include <memory>
#include <string>
#include "platform/WebView.h"

namespace quillora {

// Once, as early as possible: names the folders of website data (`bundleIdentifier`) and starts
// the sandbox check, which runs while the first window is built. The web context itself is made
// with the first web view.
void setUpWebKit(const std::string& bundleIdentifier);
// Starts reading (or compiling) `rules` at once, so that the first view using them finds them
// ready instead of holding its first page back for them; `ready` runs on the main thread after.
void prepareContentRules(const std::string& rules, std::function<void()> ready = {});
// Memory is short: the web processes' sizes are looked at now.
void checkWebProcessMemoryNow();
// A WebKitGTK view; it implements NativeView as well.
std::shared_ptr<WebView> createWebKitWebView(const WebViewConfiguration& configuration);

} // namespace quillora
