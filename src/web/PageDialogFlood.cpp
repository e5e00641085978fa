/*
 * Decides how a view's next dialog is shown from how long ago its previous one closed. A view has
 * an entry from its first closed dialog until it navigates.
 */
#include "web/PageDialogFlood.h"

namespace quillora {

PageDialogFlood::Offer PageDialogFlood::opening(const WebView& view) const {
    auto page = pages_.find(&view);
    if (page == pages_.end()) return Offer::Plain;
    if (page->second.stopped) return Offer::Stopped;
    // Counted from closing, so time spent reading does not matter: 2 seconds later offers the
    // stop, exactly 3 seconds later does not.
    return now_() - page->second.lastClosed < window ? Offer::WithStop : Offer::Plain;
}

void PageDialogFlood::closed(const WebView& view, bool stopPage) {
    Page& page = pages_[&view];
    page.lastClosed = now_();
    if (stopPage) page.stopped = true;
}

void PageDialogFlood::navigated(const WebView& view) { pages_.erase(&view); }

} // namespace quillora
