#pragma once
#include <gtk/gtk.h>
#include <functional>
#include <optional>
#include "platform/Menu.h"

namespace quillora::trayMenu {

// The widget name of a popped-up status menu, so that tests and themes can find it.
inline constexpr const char* widgetName = "quillora-status-menu";
// The menu's name for assistive technologies and its window's title.
inline constexpr const char* menuName = "Quillora";

// A GtkMenu for the model: titles, separators, enabled state, key equivalents shown (not bound:
// a status menu has no focus to take keys from), submenus. `chosen` gets the item picked.
GtkWidget* build(const Menu& menu, const std::function<void(const MenuItem&)>& chosen);

// Pops the menu up under `anchor`, or at the root-window point `at`, or at the pointer, and
// returns when it is dismissed. The picked item runs after the menu has closed, so an item that
// opens a window or an alert does not run inside the menu's grab.
void popUp(const Menu& menu, GtkWidget* anchor, std::optional<GdkPoint> at = std::nullopt);

} // namespace quillora::trayMenu
