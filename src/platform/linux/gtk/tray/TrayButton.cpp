#include "platform/linux/gtk/tray/TrayButton.h"
#include <memory>
#include <gdk/gdkx.h>
#include "platform/MainQueue.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/gtk/tray/TrayIcon.h"

namespace quillora {

namespace {

// The entry that stays usable while a modal alert holds the rest of the application back.
bool isQuit(const MenuItem& item) { return item.action == "quit"; }

GlibMainQueue* glibQueue() { return dynamic_cast<GlibMainQueue*>(&MainQueue::main()); }

void disableAllButQuit(Menu& menu) {
    for (MenuItem& item : menu.items) {
        if (item.submenu) {
            auto copy = std::make_shared<Menu>(*item.submenu);
            disableAllButQuit(*copy);
            item.submenu = copy;
        }
        if (!isQuit(item) && !item.isSeparator) item.enabled = false;
    }
}

} // namespace

TrayButton::TrayButton() {
    if (GlibMainQueue* queue = glibQueue()) {
        held_ = queue->isHeld();
        holdObserver_ = queue->observeHolds([this](bool held) {
            held_ = held;
            menuChanged();
        });
    }
}

TrayButton::~TrayButton() {
    if (GlibMainQueue* queue = glibQueue(); queue && holdObserver_) queue->stopObservingHolds(holdObserver_);
}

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
    setMenu(menu);
    if (icon_) icon_->popUpMenu(currentMenu());
}

void TrayButton::setMenu(const Menu& menu) {
    menu_ = menu;
    menuChanged();
}

Menu TrayButton::currentMenu() const {
    Menu menu = menu_;
    if (held_) disableAllButQuit(menu);
    return menu;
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

void TrayButton::setNoTrayNotice(const std::string& title, const std::string& body) {
    noTrayTitle_ = title;
    noTrayBody_ = body;
}

void TrayButton::clicked(MouseEventType type, std::function<void()> after) {
    if (held_ && type == MouseEventType::RightMouseUp) {
        // The core's action would wait behind the alert; the menu it last handed over is shown
        // instead, and choosing quit there ends the application from inside the alert.
        if (icon_ && !menu_.items.empty()) icon_->popUpMenu(currentMenu());
        if (after) after();
        return;
    }
    // The action is looked up when the block runs: one set later, or cleared, is the one used.
    MainQueue::main().async([this, type, after = std::move(after), alive = std::weak_ptr<int>(alive_)]() {
        if (alive.lock() && action_) {
            std::function<void(MouseEventType)> action = action_;
            action(type);
        }
        if (after) after();
    });
}

void TrayButton::chosen(const MenuItem& item) {
    if (item.isSeparator || !item.enabled || !item.perform) return;
    if (held_) {
        if (isQuit(item)) item.perform();
        return;
    }
    MainQueue::main().async(item.perform);
}

void TrayButton::setIcon(TrayIcon* icon) {
    icon_ = icon;
    changed();
}

void TrayButton::changed() {
    if (icon_) icon_->update();
}

void TrayButton::menuChanged() {
    if (icon_) icon_->menuChanged();
}

} // namespace quillora
