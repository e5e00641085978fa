#pragma once

namespace quillora {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Screen coordinates with the origin at the top left (the desktop's own convention).
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Size size() const { return {width, height}; }
    bool operator==(const Rect&) const = default;
};

struct Screen {
    Rect visibleFrame;  // work area: without panels
};

} // namespace quillora
