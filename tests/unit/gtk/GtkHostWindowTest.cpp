#include <gtest/gtest.h>
#include "GtkTestSupport.h"
#include "platform/linux/gtk/shell/GtkApplicationShell.h"
#include "platform/linux/gtk/shell/GtkHostWindow.h"

namespace quillora {
namespace {

using gtktest::iterateUntil;
using gtktest::WidgetView;

class RefusingDelegate : public WindowDelegate {
public:
    bool windowShouldClose(Window& window) override {
        ++asked;
        window.hide();
        return false;
    }
    int asked = 0;
};

class GtkHostWindowTest : public ::testing::Test {
protected:
    void SetUp() override { gtktest::requireGtk(); }
    GtkApplicationShell shell;
};

TEST_F(GtkHostWindowTest, ContentSizeMinimumAndFrameReachTheRealWindow) {
    auto window = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 936, 636});
    window->setContentMinSize(Size{880, 636});
    window->setContentView(std::make_shared<WidgetView>());
    window->present();
    ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())); }));
    EXPECT_EQ(window->contentRect().size(), (Size{936, 636}));

    // The minimum holds against a smaller request.
    gtk_window_resize(window->gtkWindow(), 300, 200);
    ASSERT_TRUE(iterateUntil([&] {
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(window->gtkWindow()), &allocation);
        return allocation.width == 880 && allocation.height == 636;
    }));

    window->setFrame(Rect{40, 30, 900, 700});
    ASSERT_TRUE(iterateUntil([&] { return window->contentRect() == Rect{40, 30, 900, 700}; }))
        << window->contentRect().x << "," << window->contentRect().y << " " << window->contentRect().width << "x"
        << window->contentRect().height;
}

TEST_F(GtkHostWindowTest, CloseButtonAsksTheDelegateAndARefusalKeepsTheWindow) {
    RefusingDelegate delegate;
    auto window = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 400, 300});
    window->setDelegate(&delegate);
    int willClose = 0;
    window->observeWillClose([&] { ++willClose; });
    window->present();
    ASSERT_TRUE(iterateUntil([&] { return window->isVisible(); }));

    gtk_window_close(window->gtkWindow());
    ASSERT_TRUE(iterateUntil([&] { return delegate.asked == 1; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(willClose, 0);

    window->present();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(GtkHostWindowTest, ClosingRunsObserversHidesAndTheWindowCanComeBack) {
    auto window = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 400, 300});
    int willClose = 0;
    window->observeWillClose([&] { ++willClose; });
    window->present();

    gtk_window_close(window->gtkWindow());
    ASSERT_TRUE(iterateUntil([&] { return willClose == 1; }));
    EXPECT_FALSE(window->isVisible());

    window->present();
    EXPECT_TRUE(window->isVisible());
    window->setTitle("Rechnung");
    EXPECT_EQ(window->title(), "Rechnung");
}

TEST_F(GtkHostWindowTest, AnObserverMayDropTheLastReferenceWhileTheWindowCloses) {
    auto view = std::make_shared<WidgetView>();
    auto holder = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 400, 300});
    holder->setContentView(view);
    EXPECT_EQ(view->host, holder.get());
    holder->present();
    bool observed = false;
    holder->observeWillClose([&] {
        observed = true;
        holder.reset();  // as the core clears its field
    });

    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(view->widget())));
    ASSERT_TRUE(iterateUntil([&] { return observed; }));
    iterateUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_FALSE(holder);

    // The content outlives the window that held it: GTK did not destroy what the view owns.
    EXPECT_EQ(view->host, nullptr);
    EXPECT_TRUE(GTK_IS_LABEL(view->widget()));
    EXPECT_EQ(gtk_widget_get_parent(view->widget()), nullptr);
}

TEST_F(GtkHostWindowTest, WindowsDestroyedInAnyOrderLeaveTheShellConsistent) {
    auto first = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 300, 200});
    auto second = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 300, 200});
    second->present();
    first->present();
    iterateUntil([] { return !g_main_context_pending(nullptr); });
    first.reset();
    shell.activateIgnoringOtherApps();
    shell.setTaskbarEntry(TaskbarEntry::Hidden);
    EXPECT_TRUE(shell.keyWindow() == nullptr || shell.keyWindow() == second.get());
    second.reset();
    shell.activateIgnoringOtherApps();
    EXPECT_EQ(shell.keyWindow(), nullptr);
}

TEST_F(GtkHostWindowTest, OnlyTheMainWindowShowsOrHidesItsTaskbarEntry) {
    RefusingDelegate delegate;
    auto main = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 300, 200});
    main->setDelegate(&delegate);
    auto other = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 300, 200});

    shell.setTaskbarEntry(TaskbarEntry::Hidden);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(main->gtkWindow()));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(other->gtkWindow()));

    shell.setTaskbarEntry(TaskbarEntry::Shown);
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(main->gtkWindow()));

    // A main window made while the entry is hidden starts out of the task bar.
    shell.setTaskbarEntry(TaskbarEntry::Hidden);
    auto later = std::make_shared<GtkHostWindow>(shell, Rect{0, 0, 300, 200});
    later->setDelegate(&delegate);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(later->gtkWindow()));
}

} // namespace
} // namespace quillora
