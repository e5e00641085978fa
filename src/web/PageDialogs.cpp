#include "web/WebWindows.h"
#include <memory>
#include <string>
#include <utility>
#include "platform/Text.h"
#include "texts/Texts.h"
#include "web/OpenPanelCompletionGuard.h"

namespace quillora {

namespace {

const std::vector<std::string> pdfTypes = {"application/pdf"};
// JPEG, PNG, WebP, GIF, HEIC, any image, any movie, MPEG-4, QuickTime, then WebM.
const std::vector<std::string> imageAndVideoTypes = {
    "image/jpeg", "image/png", "image/webp", "image/gif", "image/heic", "image/*",
    "video/*",    "video/mp4", "video/quicktime", "video/webm"};

} // namespace

void WebWindows::runOpenPanel(WebView& view, const OpenPanelParameters& parameters,
                              std::function<void(std::optional<std::vector<Url>>)> completion) {
    // Shared, because std::function needs a callable that can be copied and the guard cannot be.
    // When the last copy of the callback goes unanswered, the guard's destructor answers the page.
    auto guard = std::make_shared<OpenPanelCompletionGuard>(std::move(completion));

    OpenPanel panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;  // whatever the page asks
    panel.allowsMultipleSelection = parameters.allowsMultipleSelection;
    panel.prompt = Texts::get("panel.choose");
    panel.message = Texts::get("panel.chooseImage");
    if (nextPanelIsPdf) {
        // Spent on this one panel: the next offers pictures and videos again unless the page sends
        // "pick-pdf" once more.
        nextPanelIsPdf = false;
        panel.allowedContentTypes = pdfTypes;
        panel.message = Texts::get("panel.choosePdf");
    } else {
        panel.allowedContentTypes = imageAndVideoTypes;
    }

    platform().application().activateIgnoringOtherApps();

    // A view without a window borrows the key window. A hidden window is not used as parent; the
    // panel then gets none.
    Window* host = view.window();
    if (!host) host = platform().application().keyWindow();
    Window* parent = host && host->isVisible() ? host : nullptr;

    platform().runOpenPanel(panel, parent, [guard](std::optional<std::vector<Url>> urls) { (*guard)(std::move(urls)); });
}

void WebWindows::runJavaScriptConfirmPanel(WebView& /*view*/, const std::string& message,
                                           std::function<void(bool)> completion) {
    Alert alert;
    alert.messageText = message;
    alert.buttons = {Texts::get("dialog.next"), Texts::get("dialog.cancel")};
    AlertResult result = platform().runModal(alert);
    completion(result.button == alertFirstButtonReturn);
}

void WebWindows::runJavaScriptTextInputPanel(WebView& /*view*/, const std::string& prompt,
                                             const std::optional<std::string>& defaultText,
                                             std::function<void(std::optional<std::string>)> completion) {
    Alert alert;
    alert.messageText = prompt;
    alert.textField = defaultText.value_or("");
    alert.buttons = {Texts::get("dialog.save"), Texts::get("dialog.cancel")};
    AlertResult result = platform().runModal(alert);
    if (result.button != alertFirstButtonReturn) return completion(std::nullopt);
    completion(result.fieldText);
}

void WebWindows::requestMediaCapturePermission(WebView& /*view*/, const SecurityOrigin& origin,
                                               std::function<void(PermissionDecision)> decide) {
    std::string host = lowercased(origin.host);
    bool local = host == "127.0.0.1" || host == "localhost";
    decide(local ? PermissionDecision::Grant : PermissionDecision::Deny);
}

} // namespace quillora
