#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include "AppFixture.h"
#include "texts/Texts.h"

namespace quillora {
namespace {

class StatusMenuTest : public test::AppFixture {
protected:
    // Looks the button up anew at each call and dereferences it unchecked, so a status item with a
    // button must exist first, from launch() or createStatusItem().
    test::TestStatusButton& button() { return *platform.statusButton(); }
};

TEST_F(StatusMenuTest, LeftClickShowsTheWindowRightClickPopsUpTheMenu) {
    launch();
    auto window = std::dynamic_pointer_cast<test::TestWindow>(mainWindow());

    for (auto event : {MouseEventType::LeftMouseUp, MouseEventType::Other}) {
        window->hide();
        button().click(event);
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_TRUE(button().poppedMenus.empty());

    window->hide();
    button().click(MouseEventType::RightMouseUp);
    ASSERT_EQ(button().poppedMenus.size(), 1u);
    EXPECT_FALSE(window->isVisible());

    // The menu is rebuilt for each right click, so a left click afterwards reaches the window again.
    button().click(MouseEventType::LeftMouseUp);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(button().poppedMenus.size(), 1u);
}

// Other tests address these items by index (0 window, 1 display, 2 update, 4 quit), so a change of
// order has to be carried through to them as well.
TEST_F(StatusMenuTest, HoldsTheFiveItemsInOrder) {
    launch();
    auto menu = delegate->statusMenu().statusMenu();
    ASSERT_EQ(menu.items.size(), 5u);
    const struct {
        const char* title;
        const char* action;
    } expected[] = {{"Quillora öffnen", "showWindow"},
                    {"Patientenanzeige öffnen", "showDisplay"},
                    {"Nach Updates suchen", "updateMenu"},
                    {"", ""},
                    {"Beenden", "quit"}};
    for (size_t i = 0; i < menu.items.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& item = menu.items[i];
        EXPECT_EQ(item.isSeparator, i == 3);
        EXPECT_EQ(item.title, expected[i].title);
        EXPECT_EQ(item.action, expected[i].action);
        EXPECT_TRUE(item.enabled);
        // The separator at index 3 counts as enabled but has no callback, so code that runs items
        // must check `perform` first.
        EXPECT_EQ(static_cast<bool>(item.perform), i != 3);
        EXPECT_EQ(item.keyEquivalent, i == 4 ? "q" : "");
        EXPECT_EQ(item.modifiers, i == 4 ? modifier::command : 0u);
    }
}

// Panels that draw the menu themselves read it before any click, so the button holds the current
// one from launch on and again after every change of the update entry.
TEST_F(StatusMenuTest, TheButtonHoldsTheCurrentMenuFromLaunchOn) {
    launch();
    // Reads the button's menu afresh at each call. The fallback text makes a missing menu show up
    // as a failed comparison instead of a null access.
    auto title = [&] { return button().currentMenu ? button().currentMenu->items.at(2).title : "<no menu>"; };
    ASSERT_TRUE(button().currentMenu) << "no menu handed over at launch";
    EXPECT_EQ(button().currentMenu->items.size(), 5u);
    EXPECT_EQ(title(), "Nach Updates suchen");
    EXPECT_TRUE(button().poppedMenus.empty());

    // The callback captures `state` by reference, so later assignments reach the menu without a
    // new StatusMenu. `state` is declared first and therefore outlives the menu that reads it.
    UpdateState state;
    StatusMenu::Actions actions;
    actions.updateState = [&] { return state; };
    auto menu = std::make_shared<StatusMenu>(platform, actions);
    ASSERT_NE(menu->createStatusItem(), nullptr);
    state.updating = true;
    state.updateProgress = "Update wird geladen: 40 %";
    // No click happens here, so this call is what carries the new state to the button's menu.
    // While updating, the progress text replaces the title and the entry is disabled.
    menu->refreshStatusMenu();
    EXPECT_EQ(title(), "Update wird geladen: 40 %");
    EXPECT_FALSE(button().currentMenu->items.at(2).enabled);

    // Clears the flag and the progress text together; the entry must return to its first title and
    // be enabled again.
    state = {};
    menu->refreshStatusMenu();
    EXPECT_EQ(title(), "Nach Updates suchen");
    EXPECT_TRUE(button().currentMenu->items.at(2).enabled);
}

// One row for the update entry: the state set between two right clicks, and the title expected in
// the second menu.
struct UpdateItemCase {
    const char* name;
    std::optional<std::string> version;
    bool updating;
    std::string title;
};

void PrintTo(const UpdateItemCase& c, std::ostream* out) {
    *out << c.name << ": version=" << c.version.value_or("none") << " updating=" << c.updating;
}

// Takes the parameter through WithParamInterface because StatusMenuTest already derives from
// ::testing::Test; TestWithParam would add a second copy of that base.
class StatusMenuUpdateItem : public StatusMenuTest, public ::testing::WithParamInterface<UpdateItemCase> {};

TEST_P(StatusMenuUpdateItem, FollowsTheUpdateStateAtTheMomentOfTheClick) {
    const auto& c = GetParam();
    UpdateState state;
    StatusMenu::Actions actions;
    actions.updateState = [&] { return state; };
    auto menu = std::make_shared<StatusMenu>(platform, actions);
    ASSERT_NE(menu->createStatusItem(), nullptr);

    // This first click happens while nothing is known yet. Its menu is kept for comparison with
    // the one popped up after the state has changed.
    button().click(MouseEventType::RightMouseUp);
    if (c.version) state.update = UpdateInfo{*c.version, *Url::parse("http://127.0.0.1:1/q.zip"), std::string(64, 'a')};
    state.updating = c.updating;
    button().click(MouseEventType::RightMouseUp);

    ASSERT_EQ(button().poppedMenus.size(), 2u);
    // The earlier menu must keep its old title: a change of state shows in the next menu and does
    // not alter one already popped up.
    EXPECT_EQ(button().poppedMenus.front().items.at(2).title, "Nach Updates suchen");
    const auto& item = button().poppedMenus.back().items.at(2);
    EXPECT_EQ(item.title, c.title);
    EXPECT_EQ(item.enabled, !c.updating);
}

// The title depends on the version, the enabled flag on `updating`. "Installing" has both and no
// progress text, so it keeps "Update auf 2.4.0 installieren" but is disabled; a build suffix such
// as "+7" is shown in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMenuUpdateItem,
    ::testing::Values(UpdateItemCase{"NothingKnown", std::nullopt, false, "Nach Updates suchen"},
                      UpdateItemCase{"VersionFound", "2.4.0", false, "Update auf 2.4.0 installieren"},
                      UpdateItemCase{"BuildNumber", "2.5.0+7", false, "Update auf 2.5.0+7 installieren"},
                      UpdateItemCase{"Installing", "2.4.0", true, "Update auf 2.4.0 installieren"},
                      UpdateItemCase{"CheckRunningWithoutVersion", std::nullopt, true, "Nach Updates suchen"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(StatusMenuTest, ItemsReachTheController) {
    launch();
    mainWindow()->hide();
    auto menu = delegate->statusMenu().statusMenu();

    menu.items[0].perform();
    EXPECT_TRUE(mainWindow()->isVisible());

    EXPECT_EQ(delegate->windows().current(WindowKind::Display), nullptr);
    menu.items[1].perform();
    EXPECT_NE(delegate->windows().current(WindowKind::Display), nullptr);

    menu.items[4].perform();
    EXPECT_TRUE(platform.app.terminated);
}

// A menu can still be open while the controller goes away, so the item callbacks must cope with a
// controller that no longer exists.
TEST_F(StatusMenuTest, ItemsOfAMenuThatOutlivesTheControllerDoNothing) {
    launch();
    auto menu = delegate->statusMenu().statusMenu();
    auto main = delegate->statusMenu().mainMenu();
    // The application was given a plain pointer to the delegate, so it is cleared before the
    // object is destroyed.
    platform.app.setDelegate(nullptr);
    delegate.reset();
    for (const auto& item : menu.items)
        if (item.perform) item.perform();
    main.items[0].submenu->items[0].perform();
    // Counts requests, so even an attempt to quit from either menu's quit item would fail the
    // test.
    EXPECT_EQ(platform.app.terminateRequests, 0);
}

// Works without launch(): the main menu can be built from a controller that has not started yet.
TEST_F(StatusMenuTest, MainMenuHasTheApplicationMenuAndTheEditMenu) {
    auto menu = delegate->statusMenu().mainMenu();
    ASSERT_EQ(menu.items.size(), 2u);

    const auto& applicationItem = menu.items[0];
    EXPECT_EQ(applicationItem.title, "");
    ASSERT_TRUE(applicationItem.submenu);
    EXPECT_EQ(applicationItem.submenu->title, "Quillora");
    ASSERT_EQ(applicationItem.submenu->items.size(), 1u);
    const auto& quitItem = applicationItem.submenu->items[0];
    EXPECT_EQ(quitItem.title, "Beenden");
    EXPECT_EQ(quitItem.action, "quit");
    EXPECT_EQ(quitItem.keyEquivalent, "q");
    EXPECT_EQ(quitItem.modifiers, modifier::command);
    ASSERT_TRUE(quitItem.perform);
    quitItem.perform();
    EXPECT_TRUE(platform.app.terminated);

    const auto& editItem = menu.items[1];
    EXPECT_EQ(editItem.title, "Bearbeiten");
    EXPECT_EQ(editItem.action, "");
    EXPECT_EQ(editItem.keyEquivalent, "");
    ASSERT_TRUE(editItem.submenu);
    EXPECT_EQ(editItem.submenu->title, "Bearbeiten");

    // The expected edit menu, with a null title marking the separator. Undo and redo share the key
    // "z", so their modifiers alone tell them apart.
    const struct {
        const char* title;
        const char* action;
        const char* key;
        unsigned modifiers;
    } expected[] = {
        {"Rückgängig", "undo:", "z", 0x100000},
        {"Wiederholen", "redo:", "z", 0x120000},
        {nullptr, "", "", 0},
        {"Ausschneiden", "cut:", "x", 0x100000},
        {"Kopieren", "copy:", "c", 0x100000},
        {"Einfügen", "paste:", "v", 0x100000},
        {"Alles auswählen", "selectAll:", "a", 0x100000},
    };
    const auto& items = editItem.submenu->items;
    // Must stop the test on a mismatch, since the loop uses one index for both lists and would run
    // past the end of `expected`.
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].isSeparator, expected[i].title == nullptr);
        if (expected[i].title) {
            EXPECT_EQ(items[i].title, expected[i].title);
        }
        EXPECT_EQ(items[i].action, expected[i].action);
        EXPECT_EQ(items[i].keyEquivalent, expected[i].key);
        EXPECT_EQ(items[i].modifiers, expected[i].modifiers);
        // Edit actions go to the focused web view, never to the controller.
        EXPECT_FALSE(items[i].perform);
    }
}

// Installing twice must replace the menu, not append to it: two installs are counted, yet there
// are still two top-level items. The edit menu's seven entries include its separator.
TEST_F(StatusMenuTest, InstallMainMenuReplacesTheApplicationsMainMenu) {
    delegate->statusMenu().installMainMenu();
    delegate->statusMenu().installMainMenu();
    EXPECT_EQ(platform.app.mainMenuInstalls, 2);
    ASSERT_TRUE(platform.app.mainMenu);
    ASSERT_EQ(platform.app.mainMenu->items.size(), 2u);
    EXPECT_EQ(platform.app.mainMenu->items[1].submenu->items.size(), 7u);
}

// One row for the icon: what stands in the bundle's icon file, if there is one, and whether the
// image is expected to come from it.
struct IconCase {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool fromFile;
};

void PrintTo(const IconCase& c, std::ostream* out) {
    *out << c.name << ": " << (c.content ? "file with " + std::to_string(c.content->size()) + " bytes" : "no file");
}

class StatusMenuImage : public StatusMenuTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(StatusMenuImage, UsesTheBundleIconOrTheSymbol) {
    const auto& c = GetParam();
    auto icon = bundle->root / "Contents/Resources/MenuIcon.svg";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // menuImage() looks for it. The controller already exists by then, so the icon has to be
    // looked up at the call.
    if (c.content) std::ofstream(icon) << *c.content;

    auto image = delegate->statusMenu().menuImage();
    // Holds for both sources, the file and the symbol.
    EXPECT_TRUE(image.isTemplate);
    if (c.fromFile) {
        EXPECT_EQ(image.file, icon);
        EXPECT_EQ(image.width, 18);
        EXPECT_EQ(image.height, 18);
    } else {
        EXPECT_FALSE(image.file);
        EXPECT_EQ(image.symbolName, "cross.case");
        EXPECT_EQ(image.accessibilityDescription, "Quillora");
    }
}

// "NotAnImage" is the row that matters for the fallback: the file exists, but its content is no
// image, so mere existence must not select it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMenuImage,
    ::testing::Values(IconCase{"Present", R"(<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18"/>)", true},
                      IconCase{"Missing", std::nullopt, false}, IconCase{"NotAnImage", "plain text", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The drop target and the updater reach the button through the menu, also before it has one.
TEST_F(StatusMenuTest, HighlightAndToolTipWithoutStatusItemOrButtonDoNothing) {
    // Without a launch or createStatusItem() this menu has no status item at all, the first of the
    // two states tested.
    auto menu = std::make_shared<StatusMenu>(platform, StatusMenu::Actions{});
    menu->highlight(true);
    menu->setToolTip("Update wird geladen: 1 %");
    platform.statusItemHasButton = false;
    // The second state: the status item is created, as the count at the end shows, but null comes
    // back because it has no button. Callers must check the result.
    EXPECT_EQ(menu->createStatusItem(), nullptr);
    menu->highlight(true);
    menu->setToolTip("Update wird geladen: 1 %");
    EXPECT_EQ(platform.statusItems.size(), 1u);
}

// Follows the fallback symbol from menuImage() through the launch to the button itself, where the
// template flag must be kept.
TEST_F(StatusMenuTest, LaunchPutsTheSymbolOnTheButtonWhenTheIconIsMissing) {
    launch();
    ASSERT_TRUE(button().image);
    EXPECT_EQ(button().image->symbolName, "cross.case");
    EXPECT_TRUE(button().image->isTemplate);
}

} // namespace
} // namespace quillora
