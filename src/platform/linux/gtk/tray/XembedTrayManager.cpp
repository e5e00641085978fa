#include "platform/linux/gtk/tray/XembedTrayManager.h"
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/Cleanup.h"

namespace quillora {

namespace {
constexpr long systemTrayRequestDock = 0;
}

XembedTrayManager::XembedTrayManager(std::function<void()> changed) : changed_(std::move(changed)) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    display_ = gdk_x11_display_get_xdisplay(display);
    int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    selection_ = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    managerMessage_ = XInternAtom(display_, "MANAGER", False);

    // A tray that starts later announces itself with a MANAGER message to the root window.
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_STRUCTURE_MASK));
    gdk_window_add_filter(nullptr, filter, this);
    findManager();
}

XembedTrayManager::~XembedTrayManager() {
    if (display_) gdk_window_remove_filter(nullptr, filter, this);
}

void XembedTrayManager::findManager() {
    GdkDisplay* display = gdk_display_get_default();
    // Grab the server, so the owner cannot die between the lookup and the event selection.
    XGrabServer(display_);
    manager_ = XGetSelectionOwner(display_, selection_);
    if (manager_ != None) {
        gdk_x11_display_error_trap_push(display);
        XSelectInput(display_, manager_, StructureNotifyMask | PropertyChangeMask);
        if (gdk_x11_display_error_trap_pop(display)) manager_ = None;
    }
    XUngrabServer(display_);
    XFlush(display_);
}

GdkFilterReturn XembedTrayManager::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<XembedTrayManager*>(data);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type == ClientMessage && event->xclient.message_type == self->managerMessage_ &&
        static_cast<Atom>(event->xclient.data.l[1]) == self->selection_) {
        self->findManager();
        self->changed_();
    } else if (event->type == DestroyNotify && self->manager_ != None &&
               event->xdestroywindow.window == self->manager_) {
        self->manager_ = None;
        self->changed_();
    }
    return GDK_FILTER_CONTINUE;
}

std::vector<unsigned long> XembedTrayManager::managerProperty(const char* name, unsigned long type, long length) const {
    if (manager_ == None) return {};
    GdkDisplay* display = gdk_display_get_default();
    Atom property = XInternAtom(display_, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* received = nullptr;
    // The tray may go between finding it and asking it.
    gdk_x11_display_error_trap_push(display);
    int status = XGetWindowProperty(display_, manager_, property, 0, length, False, type, &actualType, &format,
                                    &count, &after, &received);
    gdk_x11_display_error_trap_pop_ignored(display);
    Owned<unsigned char, XFree> data(received);
    std::vector<unsigned long> values;
    if (status == Success && actualType == type && format == 32 && data) {
        // Xlib hands 32-bit items out as longs.
        auto* items = reinterpret_cast<unsigned long*>(data.get());
        values.assign(items, items + count);
    }
    return values;
}

GdkVisual* XembedTrayManager::visual() const {
    auto values = managerProperty("_NET_SYSTEM_TRAY_VISUAL", XA_VISUALID, 1);
    if (values.size() != 1) return nullptr;
    return gdk_x11_screen_lookup_visual(gdk_screen_get_default(), values[0]);
}

bool XembedTrayManager::foreground(GdkRGBA* colour) const {
    auto values = managerProperty("_NET_SYSTEM_TRAY_COLORS", XA_CARDINAL, 12);
    if (values.size() != 12) return false;
    // Four colours of three 16-bit channels; the first is the foreground.
    *colour = GdkRGBA{values[0] / 65535.0, values[1] / 65535.0, values[2] / 65535.0, 1.0};
    return true;
}

void XembedTrayManager::requestDock(WindowId plug) const {
    if (manager_ == None) return;
    XClientMessageEvent message;
    std::memset(&message, 0, sizeof message);
    message.type = ClientMessage;
    message.window = manager_;
    message.message_type = opcode_;
    message.format = 32;
    message.data.l[0] = CurrentTime;
    message.data.l[1] = systemTrayRequestDock;
    message.data.l[2] = static_cast<long>(plug);
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XSendEvent(display_, manager_, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
    XSync(display_, False);
    gdk_x11_display_error_trap_pop_ignored(display);
}

} // namespace quillora
