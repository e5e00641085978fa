#include "app/AppDelegate.h"

namespace quillora {

bool AppDelegate::leavesBridge(const Url&) { return false; }
bool AppDelegate::isCallPage(const Url&) { return false; }
bool AppDelegate::isAllowedAuthOrBillingUrl(const Url&) { return false; }
void AppDelegate::decidePolicyForNavigationAction(WebView&, const NavigationAction&,
                                                  std::function<void(NavigationActionPolicy)> decide) {
    decide(NavigationActionPolicy::Cancel);
}
void AppDelegate::decidePolicyForNavigationResponse(WebView&, const NavigationResponse&,
                                                    std::function<void(NavigationResponsePolicy)> decide) {
    decide(NavigationResponsePolicy::Cancel);
}
void AppDelegate::createWebView(WebView&, const NavigationAction&) {}
void AppDelegate::didFailProvisionalNavigation(WebView&, const Url&) {}

} // namespace quillora
