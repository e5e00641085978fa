#include "web/GovernedWebView.h"
#include <utility>
#include "web/OutsideDocumentRules.h"

namespace quillora {

WebViewConfiguration governedWebView(WebViewDelegate* delegate, std::optional<std::string> messageHandlerName) {
    static const std::string rules = outsideDocumentRules();
    return {delegate, std::move(messageHandlerName), rules};
}

} // namespace quillora
