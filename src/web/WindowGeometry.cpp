/*
 * Computes the content rectangle, minimum size and placement of each new web window as plain
 * values; the caller applies them to a window it has created. Sizes come from the screens passed
 * in or are fixed, so the same input gives the same geometry.
 */
#include "web/WindowGeometry.h"
#include <algorithm>

namespace quillora::windowGeometry {

namespace {
WindowGeometry centredAt(double width, double height) {
    WindowGeometry geometry;
    geometry.content = Rect{0, 0, width, height};
    geometry.centred = true;
    return geometry;
}
} // namespace

WindowGeometry main(const std::optional<Screen>& mainScreen, const std::vector<Screen>& screens) {
    Rect visible{0, 0, 1200, 800};
    if (mainScreen) {
        visible = mainScreen->visibleFrame;
    } else if (!screens.empty()) {
        visible = screens.front().visibleFrame;
    }
    // Leaves 64 units free in each direction: a visible frame of 1440 x 900 gives 1376 x 836. The
    // floor wins on a tiny screen, even if the window is then larger than the frame.
    const double width = std::max(visible.width - 64, 640.0);
    const double height = std::max(visible.height - 64, 480.0);
    WindowGeometry geometry = centredAt(width, height);
    // Capped by the window's own size, so the minimum never exceeds it: at a width of 736 the
    // minimum is 736, not 880.
    geometry.minSize = Size{std::min(width, 880.0), std::min(height, 640.0)};
    return geometry;
}

WindowGeometry display(const std::vector<Screen>& screens) {
    if (screens.size() < 2) return centredAt(900, 700);
    WindowGeometry geometry;
    geometry.content = screens[1].visibleFrame;
    geometry.fillsFrame = true;
    return geometry;
}

WindowGeometry call() { return centredAt(1100, 760); }

WindowGeometry invoice() { return centredAt(960, 780); }

std::string invoiceTitleKey(const Url& url) {
    return url.path() == "/termin" ? "calendar.previewTitle" : "invoice.title";
}

} // namespace quillora::windowGeometry
