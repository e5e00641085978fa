#include "platform/linux/gtk/shell/GtkApplicationShell.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "platform/ProcessWaiters.h"
#include "platform/LocalHttp.h"
#include "platform/UrlSession.h"
#include "platform/linux/gtk/shell/GtkHostWindow.h"
#include "platform/linux/gtk/UserEventTime.h"

namespace quillora {

namespace {

Screen screenOf(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return Screen{Rect{double(area.x), double(area.y), double(area.width), double(area.height)}};
}

} // namespace

void GtkApplicationShell::setTaskbarEntry(TaskbarEntry entry) {
    taskbarEntry_ = entry;
    for (auto* window : windows_) window->applyTaskbarEntry();
}

void GtkApplicationShell::takeStartupId() {
    if (!startupIdSource_) return;
    auto id = startupIdSource_();
    if (!id || id->empty() || *id == takenStartupId_) return;
    takenStartupId_ = *id;
    userEventTime::noteStartupId(*id);
    gdk_notify_startup_complete_with_id(id->c_str());
}

void GtkApplicationShell::activateIgnoringOtherApps() {
    takeStartupId();
    // The application comes forward with the window the user worked in last, if it is shown.
    if (lastFocused_ && lastFocused_->isVisible()) {
        gtk_window_present_with_time(lastFocused_->gtkWindow(), userEventTime::current());
    }
}

void GtkApplicationShell::terminate() {
    if (terminating_) return;
    terminating_ = true;
    // Transfers in flight end first, so that the controller's own workers can be joined quickly.
    UrlSession::shared().stopAll();
    LocalHttp::shared().stopAll();
    if (delegate_) delegate_->applicationWillTerminate();
    ProcessWaiters::shared().stopAll();
    // Leaving the process here, not with gtk_main_quit: from inside a modal alert that would only
    // end the inner loop. _exit after flushing, because the GL stack's library finalizers that exit
    // runs crash (heap corruption in libGLdispatch) once web views have drawn; nothing of ours
    // needs a finalizer, files are written atomically and the server was asked to stop already.
    std::fflush(nullptr);
    _exit(0);
}

std::vector<Screen> GtkApplicationShell::screens() {
    std::vector<Screen> list;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return list;
    const int count = gdk_display_get_n_monitors(display);
    if (count <= 0) return list;
    // The primary monitor need not be monitor 0; without one, monitor 0 leads.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary) primary = gdk_display_get_monitor(display, 0);
    if (primary) list.push_back(screenOf(primary));
    for (int index = 0; index < count; ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        if (monitor && monitor != primary) list.push_back(screenOf(monitor));
    }
    return list;
}

std::optional<Screen> GtkApplicationShell::mainScreen() {
    // The screen of the window that has the focus, else the primary one.
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    for (auto* window : windows_) {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->gtkWindow()));
        if (!window->isActive() || !native) continue;
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native)) return screenOf(monitor);
    }
    auto list = screens();
    if (list.empty()) return std::nullopt;
    return list.front();
}

void GtkApplicationShell::setMainMenu(const Menu& menu) {
    bindings_.clear();
    collectBindings(menu);
}

void GtkApplicationShell::collectBindings(const Menu& menu) {
    for (const auto& item : menu.items) {
        if (item.submenu) collectBindings(*item.submenu);
        // Items without an action are the editing commands: the web views handle their keys.
        if (item.isSeparator || !item.perform || item.keyEquivalent.empty()) continue;
        gunichar character = g_utf8_get_char(item.keyEquivalent.c_str());
        guint modifiers = 0;
        if (item.modifiers & modifier::command) modifiers |= GDK_CONTROL_MASK;
        if (item.modifiers & modifier::shift) modifiers |= GDK_SHIFT_MASK;
        bindings_.push_back({gdk_keyval_to_lower(gdk_unicode_to_keyval(g_unichar_tolower(character))),
                             static_cast<GdkModifierType>(modifiers), item.perform});
    }
}

bool GtkApplicationShell::handleKeyPress(const GdkEventKey& event) {
    const guint relevant = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
    const guint pressed = event.state & relevant;
    const guint keyval = gdk_keyval_to_lower(event.keyval);
    for (const auto& binding : bindings_) {
        if (binding.keyval != keyval || binding.modifiers != pressed) continue;
        auto perform = binding.perform;  // the action may rebuild the menu
        perform();
        return true;
    }
    return false;
}

Window* GtkApplicationShell::keyWindow() {
    for (auto* window : windows_) {
        if (window->isActive()) return window;
    }
    return nullptr;
}

void GtkApplicationShell::windowCreated(GtkHostWindow* window) { windows_.push_back(window); }

void GtkApplicationShell::windowDestroyed(GtkHostWindow* window) {
    std::erase(windows_, window);
    if (lastFocused_ == window) lastFocused_ = nullptr;
}

void GtkApplicationShell::windowFocused(GtkHostWindow* window) { lastFocused_ = window; }

} // namespace quillora
