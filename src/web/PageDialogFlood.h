#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace quillora {

class WebView;

// Keeps a page that asks in a loop from holding the application: a dialog that follows its
// page's previous one within a short time offers to stop the page's dialogs, and a stopped
// page's dialogs are answered as cancelled, without showing anything, until it navigates.
class PageDialogFlood {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum class Offer {
        Plain,     // show the dialog as it is
        WithStop,  // show it with the choice to stop the page's dialogs
        Stopped,   // show nothing: answer as cancelled
    };

    // How soon after the previous dialog closed a dialog counts as following it.
    static constexpr std::chrono::seconds window{3};

    explicit PageDialogFlood(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // A dialog of the page in `view` is about to be shown.
    Offer opening(const WebView& view) const;
    // It was answered; `stopPage` when the user chose to stop the page's dialogs.
    void closed(const WebView& view, bool stopPage);
    // The view shows a new document: its dialogs are shown again.
    void navigated(const WebView& view);

private:
    struct Page {
        std::chrono::steady_clock::time_point lastClosed;
        bool stopped = false;
    };
    Clock now_;
    std::map<const WebView*, Page> pages_;
};

} // namespace quillora
