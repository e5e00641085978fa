#pragma once
#include <optional>
#include <string>
#include <vector>
#include "platform/Geometry.h"
#include "platform/Url.h"

namespace quillora {

// Where a new web window goes and how small it may become.
struct WindowGeometry {
    Rect content;                  // content rectangle the window is created with
    std::optional<Size> minSize;   // minimum content size, none for no limit
    bool centred = false;          // centre after creation
    bool fillsFrame = false;       // set the frame to `content` after creation (second screen)
};

namespace windowGeometry {

// The visible frame of the main screen, else of the first screen, else 1200 x 800.
WindowGeometry main(const std::optional<Screen>& mainScreen, const std::vector<Screen>& screens);
// The second screen's visible frame with two or more screens, else 900 x 700 centred.
WindowGeometry display(const std::vector<Screen>& screens);
WindowGeometry call();
WindowGeometry invoice();

// Text key of the invoice window's title: the calendar preview for exactly "/termin".
std::string invoiceTitleKey(const Url& url);

} // namespace windowGeometry
} // namespace quillora
