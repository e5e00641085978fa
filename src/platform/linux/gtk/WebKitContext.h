#pragma once
#include <memory>
#include <string>
#include "platform/WebView.h"

namespace quillora {

// Once, before the first web view: the one web context with website data under `bundleIdentifier`.
void setUpWebKit(const std::string& bundleIdentifier);
// A WebKitGTK view; it implements NativeView as well.
std::shared_ptr<WebView> createWebKitWebView(const WebViewConfiguration& configuration);

} // namespace quillora
