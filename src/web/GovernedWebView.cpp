#include "web/GovernedWebView.h"
#include <utility>
#include "platform/Log.h"
#include "web/BridgeCommands.h"
#include "web/FailedPage.h"
#include "web/NavigationRules.h"
#include "web/OutsideDocumentRules.h"

namespace quillora {

WebViewConfiguration governedWebView(WebViewDelegate* delegate, std::optional<std::string> messageHandlerName) {
    // Built on the first call and reused, since the rules depend on no argument.
    static const std::string rules = outsideDocumentRules();
    return {delegate, std::move(messageHandlerName), longestBridgeCommand, rules};
}

WebViewConfiguration displayWebView() {
    static const std::string rules = outsideDocumentRules();
    WebViewConfiguration configuration;
    // The display keeps to the local server as the other windows do; since nobody operates it,
    // an outside address is not handed to the browser either, only dropped.
    configuration.contentRules = rules;
    configuration.loadFailed = [](WebView& view, const Url& url, const std::string& reason) {
        if (leavesBridge(url)) {
            log::info("web", "the display dropped an outside address of ", url.host().value_or(""));
            return;
        }
        log::warning("web", "display page of ", url.host().value_or(""), " did not load: ", reason);
        view.loadHTMLString(displayFailedPage());
    };
    return configuration;
}

} // namespace quillora
