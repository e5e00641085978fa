#include "app/StatusMenu.h"
#include <utility>
#include "platform/Bundle.h"
#include "texts/Texts.h"

namespace quillora {

namespace {

// An item whose action reaches the controller only while it still exists.
MenuItem controllerItem(std::weak_ptr<StatusMenu> owner, std::string title, std::string action,
                        void (StatusMenu::*method)()) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    // The locked pointer keeps the controller alive until the method returns, even if the action
    // drops the last other reference.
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

void StatusMenu::statusClicked(MouseEventType event) {
    // Any event but the right button's release opens the window.
    if (event != MouseEventType::RightMouseUp) {
        showWindow();
        return;
    }
    auto menu = statusMenu();
    // The menu is handed over for this one pop-up only, so the next left click reaches us again.
    if (auto* button = statusItem ? statusItem->button() : nullptr) button->popUpMenu(menu);
}

void StatusMenu::refreshStatusMenu() {
    if (auto* button = statusItem ? statusItem->button() : nullptr) button->setMenu(statusMenu());
}

Menu StatusMenu::statusMenu() {
    auto self = weak_from_this();
    Menu menu;
    menu.items.push_back(controllerItem(self, Texts::get("menu.open"), "showWindow", &StatusMenu::showWindow));
    menu.items.push_back(controllerItem(self, Texts::get("menu.display"), "showDisplay", &StatusMenu::showDisplay));

    // Title and enabled flag come from this one snapshot, so they cannot disagree.
    auto [update, updating, updateProgress] = actions_.updateState ? actions_.updateState() : UpdateState{};
    std::string title = update ? Texts::get("menu.install", {update->version}) : Texts::get("menu.check");
    // Progress replaces either title, but only during an update: with 9.0.0 found, the item shows
    // the menu.install text for 9.0.0, then the progress text once there is one. A leftover
    // progress text is ignored when updating is false.
    if (updating && updateProgress) title = *updateProgress;
    auto check = controllerItem(self, std::move(title), "updateMenu", &StatusMenu::updateMenu);
    // Disabled for the whole update, also before a progress text exists.
    check.enabled = !updating;
    menu.items.push_back(std::move(check));

    menu.items.push_back(MenuItem::separator());

    auto quitItem = controllerItem(self, Texts::get("menu.quit"), "quit", &StatusMenu::quit);
    quitItem.keyEquivalent = "q";
    quitItem.modifiers = modifier::command;
    menu.items.push_back(std::move(quitItem));
    return menu;
}

Menu StatusMenu::mainMenu() {
    auto self = weak_from_this();

    auto applicationMenu = std::make_shared<Menu>();
    applicationMenu->title = "Quillora";
    auto quitItem = controllerItem(self, Texts::get("menu.quit"), "quit", &StatusMenu::quit);
    quitItem.keyEquivalent = "q";
    quitItem.modifiers = modifier::command;
    applicationMenu->items.push_back(std::move(quitItem));

    MenuItem applicationItem;
    applicationItem.submenu = applicationMenu;

    auto editMenu = std::make_shared<Menu>();
    editMenu->title = Texts::get("menu.edit");
    // Redo shares the key z with undo; only the added shift tells them apart.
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

void StatusMenu::installMainMenu() { platform_.application().setMainMenu(mainMenu()); }

Image StatusMenu::menuImage() {
    // A missing file and one that fails to load both fall through to the named symbol, so the
    // caller gets an image description either way.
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

// No status item is made here: weak_from_this is still empty during construction, so its click
// action and menu items would reach nothing.
StatusMenu::StatusMenu(Platform& platform, Actions actions) : platform_(platform), actions_(std::move(actions)) {}
StatusMenu::~StatusMenu() = default;

StatusButton* StatusMenu::createStatusItem() {
    statusItem = platform_.createStatusItem();
    auto* button = statusItem ? statusItem->button() : nullptr;
    if (!button) return nullptr;
    auto image = menuImage();
    image.isTemplate = true;
    button->setImage(image);
    std::weak_ptr<StatusMenu> weakSelf = weak_from_this();
    button->setAction([weakSelf](MouseEventType event) {
        if (auto self = weakSelf.lock()) self->statusClicked(event);
    });
    button->setToolTip("Quillora");
    button->setMenu(statusMenu());
    button->setNoTrayNotice(Texts::get("tray.noneTitle"), Texts::get("tray.noneBody"));
    return button;
}

void StatusMenu::setToolTip(const std::string& text) {
    // A text that comes before the status item exists is not stored; createStatusItem starts with
    // the plain name.
    if (auto* button = statusItem ? statusItem->button() : nullptr) button->setToolTip(text);
}

void StatusMenu::highlight(bool on) {
    if (auto* button = statusItem ? statusItem->button() : nullptr) button->highlight(on);
}

void StatusMenu::showWindow() {
    // Calling an empty std::function throws, so an unset action is skipped, here and in the three
    // methods below.
    if (actions_.showWindow) actions_.showWindow();
}

void StatusMenu::showDisplay() {
    if (actions_.showDisplay) actions_.showDisplay();
}

void StatusMenu::updateMenu() {
    if (actions_.updateMenu) actions_.updateMenu();
}

void StatusMenu::quit() {
    if (actions_.quit) actions_.quit();
}

} // namespace quillora
