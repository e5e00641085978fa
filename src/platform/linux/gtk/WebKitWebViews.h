#pragma once
#include <memory>
#include <string>
#include "platform/WebView.h"

namespace quillora {

// Once, as early as possible: names the folders of website data (`bundleIdentifier`) and starts
// the sandbox check, which runs while the first window is built. The web context itself is made
// with the first web view.
void setUpWebKit(const std::string& bundleIdentifier);
// A WebKitGTK view; it implements NativeView as well.
std::shared_ptr<WebView> createWebKitWebView(const WebViewConfiguration& configuration);

} // namespace quillora
