#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>
#include "GtkTestSupport.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/gtk/shell/GtkAlert.h"
#include "platform/linux/gtk/shell/GtkApplicationShell.h"

namespace quillora {
namespace {

class GtkApplicationShellTest : public ::testing::Test {
protected:
    void SetUp() override { gtktest::requireGtk(); }
    // Built with the fixture, so its constructor runs before SetUp has initialised GTK for the
    // first test.
    GtkApplicationShell shell;
};

// Only type, key and modifier state are set. The rest is zero, including the window, so the shell
// has to decide from these three.
GdkEventKey keyPress(guint keyval, guint state) {
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    event.keyval = keyval;
    event.state = state;
    return event;
}

TEST_F(GtkApplicationShellTest, ScreensStartWithThePrimaryMonitorsWorkArea) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // A display may name no primary monitor, in which case the first one takes its place.
    if (!primary) primary = gdk_display_get_monitor(display, 0);
    GdkRectangle area;
    gdk_monitor_get_workarea(primary, &area);

    auto screens = shell.screens();
    ASSERT_EQ(screens.size(), static_cast<size_t>(gdk_display_get_n_monitors(display)));
    EXPECT_EQ(screens.front().visibleFrame, (Rect{double(area.x), double(area.y), double(area.width), double(area.height)}));
    ASSERT_TRUE(shell.mainScreen());
    EXPECT_EQ(shell.mainScreen()->visibleFrame, screens.front().visibleFrame);
}

TEST_F(GtkApplicationShellTest, OnlyMenuItemsWithAnActionAndAKeyAreBound) {
    int quits = 0;
    auto app = std::make_shared<Menu>();
    MenuItem quit{.title = "Beenden", .action = "quit", .perform = [&] { ++quits; }, .keyEquivalent = "q",
                  .modifiers = modifier::command};
    MenuItem about{.title = "Über", .action = "about", .perform = [] { FAIL() << "has no key"; }};
    app->items = {about, MenuItem::separator(), quit};
    auto edit = std::make_shared<Menu>();
    // Has an action and a key like the quit item but no perform function. Its key press must
    // therefore come back unhandled.
    edit->items = {MenuItem{.title = "Kopieren", .action = "copy:", .keyEquivalent = "c", .modifiers = modifier::command}};
    Menu main;
    main.items = {MenuItem{.title = "Quillora", .submenu = app}, MenuItem{.title = "Bearbeiten", .submenu = edit}};
    shell.setMainMenu(main);

    struct Case {
        const char* name;
        guint keyval;
        guint state;
        bool handled;
    };
    // Caps lock changes the key value to Q and sets an extra state bit, yet must still match.
    // Shift or Alt make it a different shortcut. The count of quits goes to 2 with the first two
    // cases and stays there.
    const Case cases[] = {
        {"Ctrl+Q", GDK_KEY_q, GDK_CONTROL_MASK, true},
        {"Ctrl+Q with caps lock", GDK_KEY_Q, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},
        {"Ctrl+Shift+Q", GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
        {"Q alone", GDK_KEY_q, 0, false},
        {"Ctrl+Alt+Q", GDK_KEY_q, GDK_CONTROL_MASK | GDK_MOD1_MASK, false},
        {"Ctrl+C stays with the page", GDK_KEY_c, GDK_CONTROL_MASK, false},
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = keyPress(c.keyval, c.state);
        EXPECT_EQ(shell.handleKeyPress(event), c.handled);
        if (c.handled) ++expected;
        EXPECT_EQ(quits, expected);
    }

    shell.setMainMenu(Menu{});
    auto event = keyPress(GDK_KEY_q, GDK_CONTROL_MASK);
    EXPECT_FALSE(shell.handleKeyPress(event)) << "a new menu replaces the old bindings";
}

class CountingDelegate : public ApplicationDelegate {
public:
    explicit CountingDelegate(GtkApplicationShell& owner) : shell(owner) {}
    // Runs in the child process, whose variables the parent cannot read, so the call count is
    // printed for the parent to match. The count goes up before the nested terminate, so a second
    // call would print 2.
    void applicationWillTerminate() override {
        ++calls;
        std::fprintf(stderr, "willTerminate %d\n", calls);
        shell.terminate();  // a second request while terminating changes nothing
    }
    GtkApplicationShell& shell;
    int calls = 0;
};

// The body of the child process. It needs its own installed queue because this fixture has none,
// and the delegate must be set before the alert blocks.
void terminateFromInsideAModalAlert() {
    gtktest::requireGtk();
    GlibMainQueue queue;
    MainQueue::install(&queue);
    GtkApplicationShell shell;
    CountingDelegate delegate(shell);
    shell.setDelegate(&delegate);
    // Fires after 50 ms, when runModalAlert is already running its loop, so terminate is called
    // from within the alert.
    g_timeout_add(50, [](gpointer data) {
        static_cast<GtkApplicationShell*>(data)->terminate();
        return gboolean(G_SOURCE_REMOVE);
    }, &shell);
    runModalAlert(Alert{.messageText = "Offen", .buttons = {"OK"}}, queue, nullptr);
    std::fprintf(stderr, "alert returned\n");
    // Reached only if the alert returns. Code 3 then tells that apart from the expected exit with
    // 0.
    std::exit(3);
}

TEST_F(GtkApplicationShellTest, TerminateRunsWillTerminateOnceAndLeavesEvenFromAModalAlert) {
    // This style starts the test binary afresh for the child instead of carrying on in a bare
    // fork, which would share the parent's display connection and lack its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::Not;
    // Both conditions must hold: exit code 0, and a stderr that shows one willTerminate call and
    // no return from the alert.
    EXPECT_EXIT(terminateFromInsideAModalAlert(), ::testing::ExitedWithCode(0),
                AllOf(HasSubstr("willTerminate 1"), Not(HasSubstr("willTerminate 2")), Not(HasSubstr("alert returned"))));
}

} // namespace
} // namespace quillora
