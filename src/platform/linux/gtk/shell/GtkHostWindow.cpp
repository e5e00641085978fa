#include "platform/linux/gtk/shell/GtkHostWindow.h"
#include <gdk/gdkwayland.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include "platform/WebView.h"
#include "platform/linux/gtk/shell/GtkApplicationShell.h"
#include "platform/linux/gtk/NativeView.h"
#include "platform/linux/gtk/UserEventTime.h"

namespace quillora {

namespace {
int pixels(double value) { return static_cast<int>(value + 0.5); }
} // namespace

GtkHostWindow::GtkHostWindow(GtkApplicationShell& shell, Rect contentRect)
    : shell_(shell), content_(contentRect) {
    // GTK keeps toplevels in its own list; this reference keeps the object valid until we let go.
    window_.reset(GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    GtkWindow* window = gtkWindow();
    const Size size = fittedToScreen(Size{contentRect.width, contentRect.height});
    content_.width = size.width;
    content_.height = size.height;
    gtk_window_set_default_size(window, pixels(size.width), pixels(size.height));
    gtk_window_move(window, pixels(contentRect.x), pixels(contentRect.y));
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), this);
    shell_.windowCreated(this);
    applyTaskbarEntry();
}

GtkHostWindow::~GtkHostWindow() {
    shell_.windowDestroyed(this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    detachContent();
    gtk_widget_destroy(window_.get());
}

void GtkHostWindow::detachContent() {
    auto* native = dynamic_cast<NativeView*>(view_.get());
    if (!native) return;
    native->attachedToWindow(nullptr);
    GtkWidget* widget = native->widget();
    if (widget && gtk_widget_get_parent(widget) == window_.get()) {
        gtk_container_remove(GTK_CONTAINER(window_.get()), widget);
    }
}

void GtkHostWindow::setTitle(const std::string& title) { gtk_window_set_title(gtkWindow(), title.c_str()); }

std::string GtkHostWindow::title() const {
    const char* title = gtk_window_get_title(gtkWindow());
    return title ? title : "";
}

Rect GtkHostWindow::contentRect() const {
    if (!gtk_widget_get_realized(window_.get())) return content_;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(gtkWindow(), &x, &y);
    gtk_window_get_size(gtkWindow(), &width, &height);
    return Rect{double(x), double(y), double(width), double(height)};
}

void GtkHostWindow::setContentMinSize(Size size) {
    size = fittedToScreen(size);
    GdkGeometry geometry{};
    geometry.min_width = pixels(size.width);
    geometry.min_height = pixels(size.height);
    gtk_window_set_geometry_hints(gtkWindow(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void GtkHostWindow::setFrame(Rect frame) {
    content_ = frame;
    gtk_window_set_default_size(gtkWindow(), pixels(frame.width), pixels(frame.height));
    gtk_window_resize(gtkWindow(), pixels(frame.width), pixels(frame.height));
    gtk_window_move(gtkWindow(), pixels(frame.x), pixels(frame.y));
    fillScreenOnWayland(frame);
}

Size GtkHostWindow::fittedToScreen(Size size) const {
    // Sizes are chosen for common screens; on a small or scaled one (800x450 at scale 2) a window
    // opens no larger than the screen's visible area less room for the window manager's frame, and
    // it can be made that small.
    constexpr double frameAllowance = 64;
    const auto screen = shell_.mainScreen();
    if (!screen) return size;
    const Rect area = screen->visibleFrame;
    return Size{std::min(size.width, std::max(area.width - frameAllowance, area.width / 2)),
                std::min(size.height, std::max(area.height - frameAllowance, area.height / 2))};
}

void GtkHostWindow::fillScreenOnWayland(Rect frame) {
    // A Wayland client cannot place its window, only ask for fullscreen on a monitor: a frame that
    // is a whole screen's visible area (the patient display's) becomes fullscreen there.
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    if (!GDK_IS_WAYLAND_DISPLAY(display)) return;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, index), &area);
        if (area.x == pixels(frame.x) && area.y == pixels(frame.y) && area.width == pixels(frame.width) &&
            area.height == pixels(frame.height)) {
            gtk_window_fullscreen_on_monitor(gtkWindow(), gtk_widget_get_screen(window_.get()), index);
            return;
        }
    }
}

void GtkHostWindow::center() {
    const auto screen = shell_.mainScreen();
    if (!screen) {
        gtk_window_set_position(gtkWindow(), GTK_WIN_POS_CENTER);
        return;
    }
    const Rect area = screen->visibleFrame;
    const Rect current = contentRect();
    content_.x = area.x + (area.width - current.width) / 2;
    content_.y = area.y + (area.height - current.height) / 2;
    gtk_window_move(gtkWindow(), pixels(content_.x), pixels(content_.y));
}

void GtkHostWindow::setContentView(std::shared_ptr<WebView> view) {
    detachContent();
    view_ = std::move(view);
    auto* native = dynamic_cast<NativeView*>(view_.get());
    if (!native || !native->widget()) return;
    gtk_container_add(GTK_CONTAINER(window_.get()), native->widget());
    gtk_widget_show(native->widget());
    native->attachedToWindow(this);
}

void GtkHostWindow::setDelegate(WindowDelegate* delegate) {
    delegate_ = delegate;
    applyTaskbarEntry();
}

void GtkHostWindow::moveToCurrentWorkspace() {
    // A window left on another workspace comes to the current one instead of switching workspaces.
    GdkWindow* native = gtk_widget_get_window(window_.get());
    if (native && GDK_IS_X11_WINDOW(native)) gdk_x11_window_move_to_current_desktop(native);
}

void GtkHostWindow::present() {
    shell_.takeStartupId();
    gtk_window_set_urgency_hint(gtkWindow(), FALSE);
    gtk_widget_show(window_.get());
    moveToCurrentWorkspace();
    gtk_window_present_with_time(gtkWindow(), userEventTime::current());
}

void GtkHostWindow::raise() {
    gtk_widget_show(window_.get());
    if (GdkWindow* native = gtk_widget_get_window(window_.get())) gdk_window_raise(native);
}

void GtkHostWindow::showWithoutFocus() {
    if (gtk_widget_get_visible(window_.get())) {
        gtk_window_set_urgency_hint(gtkWindow(), TRUE);
        return;
    }
    // Mapped without focus; the flag goes back once the window is up, so that a later present of
    // the user's focuses it as usual.
    gtk_window_set_focus_on_map(gtkWindow(), FALSE);
    gtk_widget_show(window_.get());
    gtk_window_set_focus_on_map(gtkWindow(), TRUE);
}

void GtkHostWindow::hide() { gtk_widget_hide(window_.get()); }

void GtkHostWindow::close() {
    // An observer may drop the core's last reference to this window.
    auto keepAlive = weak_from_this().lock();
    auto observers = willClose_;
    for (auto& observer : observers) observer();
    gtk_widget_hide(window_.get());
}

bool GtkHostWindow::isVisible() const { return gtk_widget_get_visible(window_.get()); }

void GtkHostWindow::observeWillClose(std::function<void()> observer) { willClose_.push_back(std::move(observer)); }

bool GtkHostWindow::isActive() const { return gtk_window_is_active(gtkWindow()); }

void GtkHostWindow::applyTaskbarEntry() {
    if (!delegate_) return;
    gtk_window_set_skip_taskbar_hint(gtkWindow(), shell_.taskbarEntry() == TaskbarEntry::Hidden);
}

gboolean GtkHostWindow::onDeleteEvent(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    userEventTime::note(gdk_event_get_time(event));
    // The GtkWindow is never destroyed by GTK here: the window is closed (or kept) on our terms.
    if (self->delegate_ && !self->delegate_->windowShouldClose(*self)) return TRUE;
    self->close();
    return TRUE;
}

gboolean GtkHostWindow::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    userEventTime::note(event->time);
    return self->shell_.handleKeyPress(*event) ? TRUE : FALSE;
}

gboolean GtkHostWindow::onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    self->shell_.windowFocused(self);
    return FALSE;
}

} // namespace quillora
