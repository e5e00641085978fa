#include <gtest/gtest.h>
#include "TrayDesktop.h"
#include "platform/linux/gtk/tray/TrayMenu.h"
#include "platform/linux/gtk/tray/TrayButton.h"
#include "platform/linux/gtk/tray/TrayStatusItem.h"

using namespace quillora;
using namespace quillora::test;

namespace {

Image menuIcon() {
    Image image;
    image.file = std::string(QUILLORA_SOURCE_DIR) + "/resources/bundle/MenuIcon.svg";
    image.isTemplate = true;
    image.width = image.height = 18;
    return image;
}

// Looks for the menu by widget name among the children of GTK's top-level windows. The mapped
// check matters because a closed menu can still exist as a widget. Only the list is freed, as the
// windows in it belong to GTK.
bool menuMapped() {
    bool mapped = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && g_strcmp0(gtk_widget_get_name(child), trayMenu::widgetName) == 0 && gtk_widget_get_mapped(child)) {
            mapped = true;
        }
    }
    g_list_free(windows);
    return mapped;
}

class XembedTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrayDesktop& desktop = TrayDesktop::get();
        // Set before the tray and the item are created, so that anything read while they start
        // already sees XFCE.
        setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
        tray = desktop.startTray();
        item = createTrayStatusItem();
        button = item->button();
        ASSERT_NE(button, nullptr);
        button->setImage(menuIcon());
        button->setToolTip("Quillora");
        // The callback holds this fixture, so the item has to go before the fixture's members do;
        // TearDown resets it first.
        button->setAction([this](MouseEventType type) { clicks.push_back(type); });
        ASSERT_TRUE(waitForDock()) << "the icon did not dock in the tray";
    }

    void TearDown() override {
        item.reset();
        TrayDesktop::stop(tray);
        // Waits until the old tray is really gone, so that the next test starts its own tray on a
        // free screen.
        TrayDesktop::pumpUntil([] { return !TrayDesktop::get().trayRunning(); });
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    static bool waitForDock() {
        return TrayDesktop::pumpUntil(trayDocked);
    }

    // Aims at the middle of the icon: an area at 1250,0 of 24 by 24 gives 1262,12. The position is
    // read anew for each click, since a restarted tray may put the icon elsewhere.
    static void clickIcon(int number) {
        GdkRectangle area = rootGeometry(trayIconWidget());
        xdotool({"mousemove", std::to_string(area.x + area.width / 2), std::to_string(area.y + area.height / 2),
                 "sleep", "0.3", "click", std::to_string(number)});
    }

    std::shared_ptr<Task> tray;
    std::unique_ptr<StatusItem> item;
    StatusButton* button = nullptr;
    std::vector<MouseEventType> clicks;
};

TEST_F(XembedTrayTest, DocksAsAWindowWithItsToolTip) {
    EXPECT_TRUE(static_cast<TrayButton*>(button)->isDocked());
    gchar* tip = gtk_widget_get_tooltip_text(trayIconWidget());
    EXPECT_STREQ(tip, "Quillora");
    g_free(tip);
    // The icon sits inside trayer's window, at the top right of the screen.
    GdkRectangle area = rootGeometry(trayIconWidget());
    // These bounds assume a screen 1280 pixels wide: the icon must start at 1232 or further right,
    // and less than 24 pixels from the top.
    EXPECT_GE(area.x, 1280 - 48);
    EXPECT_LT(area.y, 24);
}

TEST_F(XembedTrayTest, ButtonReleasesReachTheActionWithTheirType) {
    clickIcon(1);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return clicks.size() == 1; }));
    clickIcon(3);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return clicks.size() == 2; }));
    clickIcon(2);  // a middle click is no click on a status item
    // This click shows that the middle one was dropped: had it been reported, it would be the
    // third entry and the comparison below would fail.
    clickIcon(1);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return clicks.size() == 3; }));
    std::vector<MouseEventType> expected = {MouseEventType::LeftMouseUp, MouseEventType::RightMouseUp,
                                            MouseEventType::LeftMouseUp};
    EXPECT_EQ(clicks, expected);
}

TEST_F(XembedTrayTest, ClicksWaitWhileTheMainQueueIsHeld) {
    // A modal alert holds the queue; a click in the meantime must not run inside it.
    TrayDesktop::get().queue().hold();
    clickIcon(1);
    // The sync makes the X server work through what was sent, and the pumping gives the click time
    // to arrive. An empty list then means that the click was held back, not that it was late.
    gdk_display_sync(gdk_display_get_default());
    TrayDesktop::pump(0.5);
    EXPECT_TRUE(clicks.empty());
    TrayDesktop::get().queue().release();
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks, std::vector<MouseEventType>{MouseEventType::LeftMouseUp});
}

TEST_F(XembedTrayTest, HighlightIsDrawnAndGoesAgain) {
    GdkRectangle area = rootGeometry(trayIconWidget());
    std::vector<unsigned char> plain;
    // The plain look must be captured before the highlight is set, as both later checks compare
    // with it. An empty result means there are no pixels yet, so it is read again.
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] {
        plain = screenPixels(area);
        return !plain.empty();
    }));

    button->highlight(true);
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] { return screenPixels(area) != plain; }))
        << "the highlight did not change the icon";
    button->highlight(false);
    EXPECT_TRUE(TrayDesktop::pumpUntil([&] { return screenPixels(area) == plain; }))
        << "the icon did not return to its plain look";
}

TEST_F(XembedTrayTest, MenuPopsUpUnderTheIconAndRunsThePickedItemAfterClosing) {
    std::vector<std::string> performed;
    Menu menu;
    MenuItem open;
    open.title = "Quillora öffnen";
    // Records which state the action ran in: if the menu is still mapped at that moment, the text
    // differs and the final comparison fails.
    open.perform = [&] { performed.push_back(menuMapped() ? "open inside the menu" : "open"); };
    MenuItem check;
    check.title = "Nach Updates suchen";
    check.enabled = false;
    check.perform = [&] { performed.push_back("check"); };
    MenuItem quit;
    quit.title = "Beenden";
    quit.keyEquivalent = "q";
    quit.modifiers = modifier::command;
    quit.perform = [&] { performed.push_back("quit"); };
    menu.items = {open, check, MenuItem::separator(), quit};

    GdkRectangle icon = rootGeometry(trayIconWidget());
    // Filled by the timer callback while popUpMenu blocks below. The callback gets the address of
    // this local, which stays valid because the function is still on the stack.
    struct Seen {
        bool up = false;
        GdkRectangle placed{};
        std::vector<bool> sensitive;
        std::vector<bool> separators;
    } seen;
    // While the menu is up, the test looks at it and clicks its first item for real.
    g_timeout_add(50, +[](gpointer data) -> gboolean {
        auto* state = static_cast<Seen*>(data);
        GtkWidget* shown = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* node = windows; node; node = node->next) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
            if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child) &&
                g_strcmp0(gtk_widget_get_name(child), trayMenu::widgetName) == 0) {
                shown = child;
            }
        }
        g_list_free(windows);
        // The menu is not mapped yet, so the timer runs again after another 50 ms.
        if (!shown) return G_SOURCE_CONTINUE;
        state->up = true;
        state->placed = rootGeometry(gtk_widget_get_toplevel(shown));
        GList* items = gtk_container_get_children(GTK_CONTAINER(shown));
        for (GList* node = items; node; node = node->next) {
            state->sensitive.push_back(gtk_widget_get_sensitive(GTK_WIDGET(node->data)));
            state->separators.push_back(GTK_IS_SEPARATOR_MENU_ITEM(node->data));
        }
        GdkRectangle first = rootGeometry(GTK_WIDGET(items->data));
        g_list_free(items);
        TaskOptions options;
        options.executable = "/usr/bin/xdotool";
        options.arguments = {"mousemove", std::to_string(first.x + first.width / 2),
                             std::to_string(first.y + first.height / 2), "sleep", "0.3", "click", "1"};
        // Launched without waiting: the click can be handled only after this callback has returned
        // to the loop.
        Task::launch(options);
        return G_SOURCE_REMOVE;
    }, &seen);

    button->popUpMenu(menu);  // returns once the menu is dismissed
    ASSERT_TRUE(seen.up);

    // The picked item ran, and only it.
    EXPECT_EQ(performed, std::vector<std::string>{"open"});
    // Only the disabled update item is insensitive; the separator in third place counts as
    // sensitive.
    EXPECT_EQ(seen.sensitive, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(seen.separators, (std::vector<bool>{false, false, true, false}));
    // One pixel of overlap is allowed: an icon at y 0 with height 24 accepts a menu from y 23 on.
    EXPECT_GE(seen.placed.y, icon.y + icon.height - 1) << "the menu is not under the icon";
    EXPECT_LE(seen.placed.x, icon.x + icon.width);
}

TEST_F(XembedTrayTest, DocksAgainWhenTheTrayRestarts) {
    TrayDesktop::stop(tray);
    // The undocking has to be seen first. Otherwise the wait for the new tray could be met by the
    // old window, and the test would pass without a restart.
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return !static_cast<TrayButton*>(button)->isDocked(); }))
        << "the icon kept a window while no tray ran";

    tray = TrayDesktop::get().startTray();
    ASSERT_TRUE(waitForDock()) << "the icon did not dock in the new tray";
    EXPECT_TRUE(static_cast<TrayButton*>(button)->isDocked());
    gchar* tip = gtk_widget_get_tooltip_text(trayIconWidget());
    // The tooltip was set once in SetUp, so finding it here shows that it carried over to the new
    // docking.
    EXPECT_STREQ(tip, "Quillora");
    g_free(tip);

    clickIcon(3);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks, std::vector<MouseEventType>{MouseEventType::RightMouseUp});
}

} // namespace
