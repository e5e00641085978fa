#pragma once
#include "platform/Menu.h"

namespace quillora {

// One visible form of the tray icon. It reads what to show from its TrayButton whenever told.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Image, tool tip, highlight or drop target of the button changed.
    virtual void update() = 0;
    // The button's current menu changed (new content, or a modal alert began or ended).
    virtual void menuChanged() {}
    // Shows the menu; returns when it is dismissed.
    virtual void popUpMenu(const Menu& menu) = 0;
    virtual bool hasWindow() const = 0;
};

} // namespace quillora
