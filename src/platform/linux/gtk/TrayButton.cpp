#include "platform/linux/gtk/TrayButton.h"
#include <memory>
#include <gdk/gdkx.h>
#include "platform/MainQueue.h"
#include "platform/linux/gtk/TrayIcon.h"

namespace quillora {

void TrayButton::setImage(const Image& image) {
    image_ = image;
    changed();
}

void TrayButton::setToolTip(const std::string& text) {
    toolTip_ = text;
    changed();
}

void TrayButton::setAction(std::function<void(MouseEventType)> action) {
    action_ = std::move(action);
}

void TrayButton::highlight(bool on) {
    highlighted_ = on;
    changed();
}

void TrayButton::popUpMenu(const Menu& menu) {
    if (icon_) icon_->popUpMenu(menu);
}

bool TrayButton::hasWindow() const {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

bool TrayButton::isDocked() const {
    return icon_ && icon_->hasWindow();
}

void TrayButton::setDraggingDestination(DraggingDestination* destination) {
    destination_ = destination;
    changed();
}

void TrayButton::clicked(MouseEventType type, std::function<void()> after) {
    // The action is looked up when the block runs: one set later, or cleared, is the one used.
    MainQueue::main().async([this, type, after = std::move(after), alive = std::weak_ptr<int>(alive_)]() {
        if (alive.lock() && action_) {
            std::function<void(MouseEventType)> action = action_;
            action(type);
        }
        if (after) after();
    });
}

void TrayButton::setIcon(TrayIcon* icon) {
    icon_ = icon;
    changed();
}

void TrayButton::changed() {
    if (icon_) icon_->update();
}

} // namespace quillora
