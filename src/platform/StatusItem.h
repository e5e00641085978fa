#pragma once
#include <functional>
#include <string>
#include "platform/Image.h"
#include "platform/Menu.h"

namespace quillora {

class DraggingDestination;

enum class MouseEventType { LeftMouseUp, RightMouseUp, Other };

// The tray icon's button. It outlives a tray that comes and goes: its settings are applied
// again whenever a tray appears.
class StatusButton {
public:
    virtual ~StatusButton() = default;
    virtual void setImage(const Image& image) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    // Called on left and right mouse up with the event type.
    virtual void setAction(std::function<void(MouseEventType)> action) = 0;
    virtual void highlight(bool on) = 0;
    // Pops the menu up under the icon; returns when it is dismissed.
    virtual void popUpMenu(const Menu& menu) = 0;
    // The menu a right click shows, handed over whenever its content changes: panels that draw
    // the menu themselves read it before any click, and a right click during a modal alert
    // (which holds the action back) still finds it there.
    virtual void setMenu(const Menu& menu) = 0;
    // Whether a drop target can be placed on it (a tray form with a window of its own).
    virtual bool hasWindow() const = 0;
    virtual void setDraggingDestination(DraggingDestination* destination) = 0;
    // Told to the user once, a few seconds after launch, when no tray or panel shows the button
    // (a desktop without a status area, such as GNOME without its AppIndicator extension).
    virtual void setNoTrayNotice(const std::string& title, const std::string& body) = 0;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual StatusButton* button() = 0;   // none when the desktop offers no status area at all
};

} // namespace quillora
