#include "web/WebWindows.h"
#include <memory>
#include <string>
#include <utility>
#include "platform/Log.h"
#include "platform/LoopbackHost.h"
#include "platform/Text.h"
#include "texts/Texts.h"
#include "web/OpenPanelCompletionGuard.h"
#include "web/PageDialogFlood.h"

namespace quillora {

namespace {

const std::vector<std::string> pdfTypes = {"application/pdf"};
// JPEG, PNG, WebP, GIF, HEIC, any image, any movie, MPEG-4, QuickTime, then WebM.
const std::vector<std::string> imageAndVideoTypes = {
    "image/jpeg", "image/png", "image/webp", "image/gif", "image/heic", "image/*",
    "video/*",    "video/mp4", "video/quicktime", "video/webm"};

// The page's answer button first, then the offer to stop (when there is one), and the cancel
// button last, so that Escape still cancels.
std::vector<std::string> dialogButtons(const std::string& first, PageDialogFlood::Offer offer) {
    if (offer == PageDialogFlood::Offer::WithStop)
        return {first, Texts::get("dialog.stopPage"), Texts::get("dialog.cancel")};
    return {first, Texts::get("dialog.cancel")};
}

bool choseToStop(const AlertResult& result, PageDialogFlood::Offer offer) {
    return offer == PageDialogFlood::Offer::WithStop && result.button == alertFirstButtonReturn + 1;
}

} // namespace

void WebWindows::runOpenPanel(WebView& view, const OpenPanelParameters& parameters,
                              std::function<void(std::optional<std::vector<Url>>)> completion) {
    auto guard = std::make_shared<OpenPanelCompletionGuard>(std::move(completion));

    OpenPanel panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;  // whatever the page asks
    panel.allowsMultipleSelection = parameters.allowsMultipleSelection;
    panel.prompt = Texts::get("panel.choose");
    panel.message = Texts::get("panel.chooseImage");
    if (pdfRequests.erase(&view)) {
        panel.allowedContentTypes = pdfTypes;
        panel.message = Texts::get("panel.choosePdf");
    } else {
        panel.allowedContentTypes = imageAndVideoTypes;
    }

    platform().application().activateIgnoringOtherApps();

    Window* host = view.window();
    if (!host) host = platform().application().keyWindow();
    Window* parent = host && host->isVisible() ? host : nullptr;

    platform().runOpenPanel(panel, parent, [guard](std::optional<std::vector<Url>> urls) { (*guard)(std::move(urls)); });
}

void WebWindows::runJavaScriptConfirmPanel(WebView& view, const std::string& message,
                                           std::function<void(bool)> completion) {
    auto offer = dialogFlood.opening(view);
    if (offer == PageDialogFlood::Offer::Stopped) return completion(false);
    Alert alert;
    alert.messageText = message;
    alert.buttons = dialogButtons(Texts::get("dialog.next"), offer);
    AlertResult result = platform().runModal(alert);
    dialogFlood.closed(view, choseToStop(result, offer));
    completion(result.button == alertFirstButtonReturn);
}

void WebWindows::runJavaScriptTextInputPanel(WebView& view, const std::string& prompt,
                                             const std::optional<std::string>& defaultText,
                                             std::function<void(std::optional<std::string>)> completion) {
    auto offer = dialogFlood.opening(view);
    if (offer == PageDialogFlood::Offer::Stopped) return completion(std::nullopt);
    Alert alert;
    alert.messageText = prompt;
    alert.textField = defaultText.value_or("");
    alert.buttons = dialogButtons(Texts::get("dialog.save"), offer);
    AlertResult result = platform().runModal(alert);
    dialogFlood.closed(view, choseToStop(result, offer));
    if (result.button != alertFirstButtonReturn) return completion(std::nullopt);
    completion(result.fieldText);
}

void WebWindows::requestMediaCapturePermission(WebView& /*view*/, const SecurityOrigin& origin, MediaCaptureType type,
                                               std::function<void(PermissionDecision)> decide) {
    // The screen shows more than the call needs: other patients' records, messages, passwords.
    if (type == MediaCaptureType::Display) {
        log::info("web", "screen capture refused");
        return decide(PermissionDecision::Deny);
    }
    decide(isLoopbackHost(origin.host) ? PermissionDecision::Grant : PermissionDecision::Deny);
}

} // namespace quillora
