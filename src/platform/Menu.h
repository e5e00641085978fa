#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillora {

namespace modifier {
inline constexpr unsigned shift = 0x20000;
inline constexpr unsigned command = 0x100000;  // the Linux backend maps it to Ctrl
} // namespace modifier

struct Menu;

// A menu entry as data, so that the model is testable without a display.
struct MenuItem {
    std::string title;
    std::string action;              // the action's name, e.g. "quit", "undo:"
    std::function<void()> perform;   // empty: the action goes to the focused widget (edit actions)
    std::string keyEquivalent;       // "" for none
    unsigned modifiers = 0;
    bool enabled = true;
    bool isSeparator = false;
    std::shared_ptr<Menu> submenu;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

} // namespace quillora
