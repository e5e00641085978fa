/*
 * Builds the settings for two kinds of web view: one that answers to a delegate and carries the
 * outside-document rules, and one without a delegate that replaces a failed page by itself.
 */
#include "web/GovernedWebView.h"
#include <utility>
#include "platform/Log.h"
#include "web/BridgeCommands.h"
#include "web/FailedPage.h"
#include "web/OutsideDocumentRules.h"

namespace quillora {

WebViewConfiguration governedWebView(WebViewDelegate* delegate, std::optional<std::string> messageHandlerName) {
    // Built on the first call and reused, since the rules depend on no argument.
    static const std::string rules = outsideDocumentRules();
    return {delegate, std::move(messageHandlerName), longestBridgeCommand, rules};
}

WebViewConfiguration displayWebView() {
    WebViewConfiguration configuration;
    configuration.loadFailed = [](WebView& view, const Url& url, const std::string& reason) {
        log::warning("web", "display page of ", url.host().value_or(""), " did not load: ", reason);
        view.loadHTMLString(displayFailedPage());
    };
    return configuration;
}

} // namespace quillora
