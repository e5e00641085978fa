#pragma once
#include <optional>
#include <string>
#include "platform/WebView.h"

namespace quillora {

// The configuration of a web view whose pages the navigation policy governs (main, call and
// invoice windows): `delegate` answers for it, and outside documents are stopped before they
// leave. `messageHandlerName` names the page-to-host handler, if the view has one.
WebViewConfiguration governedWebView(WebViewDelegate* delegate, std::optional<std::string> messageHandlerName);

} // namespace quillora

namespace quillora {

// The configuration of the patient display's view: no delegate (nothing a page asks is shown or
// granted), and the display's own failed page when its page does not load.
WebViewConfiguration displayWebView();

} // namespace quillora
