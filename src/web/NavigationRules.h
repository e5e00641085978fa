#pragma once
#include "platform/Url.h"
#include "platform/WebViewDelegate.h"

// Which addresses stay in the application's windows. Pure rules on an address, shared by the
// navigation decisions, the outside-document rule list and the new-window rule.
namespace quillora {

// An http or https address outside the loopback hosts and the payment provider's pages: it belongs
// in the default browser.
bool leavesBridge(const Url& url);
// The local server's support call page, which opens in the browser when a page asks for a new window.
bool isCallPage(const Url& url);
// An https page of the payment provider (or its storage): sign-in and billing stay inside.
bool isAllowedAuthOrBillingUrl(const Url& url);

// A form sent (any method but GET) to the local server `server` from a page of another origin:
// it would carry the application's cookies, so it never leaves (web/WebWindowsNavigation.cpp).
bool postsFromOutside(const NavigationAction& action, const Url& server);

} // namespace quillora
