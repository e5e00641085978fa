#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::runOpenPanel(WebView&, const OpenPanelParameters&,
                               std::function<void(std::optional<std::vector<Url>>)> completion) {
    completion(std::nullopt);
}
void AppDelegate::runJavaScriptConfirmPanel(WebView&, const std::string&, std::function<void(bool)> completion) {
    completion(false);
}
void AppDelegate::runJavaScriptTextInputPanel(WebView&, const std::string&, const std::optional<std::string>&,
                                              std::function<void(std::optional<std::string>)> completion) {
    completion(std::nullopt);
}
void AppDelegate::requestMediaCapturePermission(WebView&, const SecurityOrigin&,
                                                std::function<void(PermissionDecision)> decide) {
    decide(PermissionDecision::Deny);
}

} // namespace quillora
