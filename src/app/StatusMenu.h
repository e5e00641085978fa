#pragma once
#include <functional>
#include <memory>
#include <string>
#include "platform/Image.h"
#include "platform/Menu.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"
#include "update/UpdateController.h"

namespace quillora {

// The status item, its menu and the application's main menu. Menu items hold the status menu
// weakly: an item of a menu that outlives it does nothing.
class StatusMenu : public std::enable_shared_from_this<StatusMenu> {
public:
    // What the items do, and the update state the update item shows.
    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> showDisplay;
        std::function<void()> updateMenu;
        std::function<void()> quit;
        std::function<UpdateState()> updateState;
    };

    StatusMenu(Platform& platform, Actions actions);
    ~StatusMenu();

    // Creates the status item with its image, tool tip and click action; its button, if it has one.
    StatusButton* createStatusItem();
    void statusClicked(MouseEventType event);
    Image menuImage();
    Menu statusMenu();
    // Hands the status menu to the status item again: panels that draw it themselves read it
    // before, or without, any click. Called whenever its content changes.
    void refreshStatusMenu();
    Menu mainMenu();
    void installMainMenu();
    void setToolTip(const std::string& text);
    void highlight(bool on);

private:
    void showWindow();
    void showDisplay();
    void updateMenu();
    void quit();

    Platform& platform_;
    Actions actions_;
    std::unique_ptr<StatusItem> statusItem;
};

} // namespace quillora
