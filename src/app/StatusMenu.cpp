#include "app/AppDelegate.h"
#include "platform/Bundle.h"
#include "texts/Texts.h"

namespace quillora {

namespace {

// An item whose action reaches the controller only while it still exists.
MenuItem controllerItem(std::weak_ptr<AppDelegate> owner, std::string title, std::string action,
                        void (AppDelegate::*method)()) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.perform = [owner = std::move(owner), method] {
        if (auto self = owner.lock()) (self.get()->*method)();
    };
    return item;
}

// Edit items carry no perform: their actions go to the focused web view.
MenuItem editItem(const std::string& key, const std::string& action, const std::string& keyEquivalent,
                  unsigned modifiers) {
    MenuItem item;
    item.title = Texts::get(key);
    item.action = action;
    item.keyEquivalent = keyEquivalent;
    item.modifiers = modifiers;
    return item;
}

} // namespace

void AppDelegate::statusClicked(MouseEventType event) {
    if (event != MouseEventType::RightMouseUp) {
        showWindow();
        return;
    }
    auto menu = statusMenu();
    // The menu is handed over for this one pop-up only, so the next left click reaches us again.
    if (auto* button = statusItem ? statusItem->button() : nullptr) button->popUpMenu(menu);
}

void AppDelegate::refreshStatusMenu() {
    if (auto* button = statusItem ? statusItem->button() : nullptr) button->setMenu(statusMenu());
}

Menu AppDelegate::statusMenu() {
    auto self = weak_from_this();
    Menu menu;
    menu.items.push_back(controllerItem(self, Texts::get("menu.open"), "showWindow", &AppDelegate::showWindow));
    menu.items.push_back(controllerItem(self, Texts::get("menu.display"), "showDisplay", &AppDelegate::showDisplay));

    std::string title = update ? Texts::get("menu.install", {update->version}) : Texts::get("menu.check");
    if (updating && updateProgress) title = *updateProgress;
    auto check = controllerItem(self, std::move(title), "updateMenu", &AppDelegate::updateMenu);
    check.enabled = !updating;
    menu.items.push_back(std::move(check));

    menu.items.push_back(MenuItem::separator());

    auto quitItem = controllerItem(self, Texts::get("menu.quit"), "quit", &AppDelegate::quit);
    quitItem.keyEquivalent = "q";
    quitItem.modifiers = modifier::command;
    menu.items.push_back(std::move(quitItem));
    return menu;
}

Menu AppDelegate::mainMenu() {
    auto self = weak_from_this();

    auto applicationMenu = std::make_shared<Menu>();
    applicationMenu->title = "Quillora";
    auto quitItem = controllerItem(self, Texts::get("menu.quit"), "quit", &AppDelegate::quit);
    quitItem.keyEquivalent = "q";
    quitItem.modifiers = modifier::command;
    applicationMenu->items.push_back(std::move(quitItem));

    MenuItem applicationItem;
    applicationItem.submenu = applicationMenu;

    auto editMenu = std::make_shared<Menu>();
    editMenu->title = Texts::get("menu.edit");
    editMenu->items = {
        editItem("menu.undo", "undo:", "z", modifier::command),
        editItem("menu.redo", "redo:", "z", modifier::command | modifier::shift),
        MenuItem::separator(),
        editItem("menu.cut", "cut:", "x", modifier::command),
        editItem("menu.copy", "copy:", "c", modifier::command),
        editItem("menu.paste", "paste:", "v", modifier::command),
        editItem("menu.selectAll", "selectAll:", "a", modifier::command),
    };

    MenuItem editMenuItem;
    editMenuItem.title = Texts::get("menu.edit");
    editMenuItem.submenu = editMenu;

    Menu menu;
    menu.items = {std::move(applicationItem), std::move(editMenuItem)};
    return menu;
}

void AppDelegate::installMainMenu() { platform_.application().setMainMenu(mainMenu()); }

Image AppDelegate::menuImage() {
    if (auto file = Bundle::main().resource("MenuIcon.svg")) {
        if (auto image = platform_.loadImage(*file)) {
            image->isTemplate = true;
            image->width = 18;
            image->height = 18;
            return *image;
        }
    }
    Image symbol;
    symbol.symbolName = "cross.case";
    symbol.accessibilityDescription = "Quillora";
    symbol.isTemplate = true;
    return symbol;
}

} // namespace quillora
