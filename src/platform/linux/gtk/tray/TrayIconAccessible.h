#pragma once
#include <gtk/gtk.h>
#include <functional>

namespace quillora::trayAccessible {

// An event box that assistive technologies see as a push button named `name` with two actions:
// "activate" (what a left click does) and "menu" (what a right click does). The actions run from
// the main loop after the request has been answered, so a menu's own loop never holds up the
// screen reader's call.
GtkWidget* newEventBox(const char* name, std::function<void()> activate, std::function<void()> menu);

} // namespace quillora::trayAccessible
