#include "platform/linux/gtk/tray/TrayMenu.h"
#include <memory>

namespace quillora::trayMenu {

namespace {

void addKeyEquivalent(GtkWidget* widget, const MenuItem& item) {
    if (item.keyEquivalent.empty()) return;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    if (!GTK_IS_ACCEL_LABEL(label)) return;
    guint key = gdk_unicode_to_keyval(g_utf8_get_char(item.keyEquivalent.c_str()));
    unsigned mods = 0;
    if (item.modifiers & modifier::command) mods |= GDK_CONTROL_MASK;
    if (item.modifiers & modifier::shift) mods |= GDK_SHIFT_MASK;
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, static_cast<GdkModifierType>(mods));
}

// The event that asked for the menu: GTK grabs the pointer for it and warns without one. A click on
// the tray icon is the current event; a request over D-Bus has none, so a press at the point where
// the menu opens stands for it.
GdkEvent* triggerEvent(std::optional<GdkPoint> at) {
    if (GdkEvent* current = gtk_get_current_event()) return current;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
    event->button.time = gtk_get_current_event_time();
    event->button.button = GDK_BUTTON_SECONDARY;
    if (at) {
        event->button.x = event->button.x_root = at->x;
        event->button.y = event->button.y_root = at->y;
    }
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default()))
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    return event;
}

// A screen reader names the open menu by its window and by the menu itself.
void nameForAssistiveTechnologies(GtkWidget* shell) {
    if (AtkObject* accessible = gtk_widget_get_accessible(shell)) atk_object_set_name(accessible, menuName);
    GtkWidget* window = gtk_widget_get_toplevel(shell);
    if (GTK_IS_WINDOW(window)) {
        gtk_window_set_title(GTK_WINDOW(window), menuName);
        if (AtkObject* accessible = gtk_widget_get_accessible(window)) atk_object_set_name(accessible, menuName);
    }
}

} // namespace

GtkWidget* build(const Menu& menu, const std::function<void(const MenuItem&)>& chosen) {
    GtkWidget* shell = gtk_menu_new();
    for (const MenuItem& item : menu.items) {
        if (item.isSeparator) {
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
        addKeyEquivalent(widget, item);
        gtk_widget_set_sensitive(widget, item.enabled);
        if (item.submenu) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build(*item.submenu, chosen));
        } else {
            // The item is copied into the handler: the model may be gone by the time it fires.
            auto* handler = new std::function<void()>([chosen, item]() { chosen(item); });
            g_signal_connect_data(
                widget, "activate",
                G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
                handler, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
    gtk_widget_show_all(shell);
    return shell;
}

void popUp(const Menu& menu, GtkWidget* anchor, std::optional<GdkPoint> at) {
    std::optional<MenuItem> picked;
    GtkWidget* built = build(menu, [&picked](const MenuItem& item) { picked = item; });
    g_autoptr(GtkWidget) shell = GTK_WIDGET(g_object_ref_sink(built));
    gtk_widget_set_name(shell, widgetName);
    nameForAssistiveTechnologies(shell);

    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    gulong closed = g_signal_connect_swapped(shell, "deactivate", G_CALLBACK(g_main_loop_quit), loop);

    g_autoptr(GdkEvent) trigger = triggerEvent(at);
    if (anchor && gtk_widget_get_realized(anchor)) {
        gtk_menu_popup_at_widget(GTK_MENU(shell), anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    } else if (at) {
        GdkRectangle rect = {at->x, at->y, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(shell), gdk_get_default_root_window(), &rect, GDK_GRAVITY_SOUTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(shell), trigger);
    }

    // A menu that could not show (no pointer grab) never deactivates; it is not waited for.
    if (gtk_widget_get_visible(shell)) g_main_loop_run(loop);

    g_signal_handler_disconnect(shell, closed);
    gtk_widget_destroy(shell);

    if (picked && picked->enabled && picked->perform) picked->perform();
}

} // namespace quillora::trayMenu
