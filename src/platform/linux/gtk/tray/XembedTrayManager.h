#pragma once
#include <gdk/gdk.h>
#include <functional>
#include <vector>

// Xlib's macros (None among them) would clash with the core's names, so it stays out of here.
typedef struct _XDisplay Display;

namespace quillora {

// Follows the system tray of the default screen: the owner of the _NET_SYSTEM_TRAY_S<n>
// selection. Reports when a tray appears (its MANAGER announcement) or goes (its window is
// destroyed), so the icon can dock again after a panel restart.
class XembedTrayManager {
public:
    using WindowId = unsigned long;  // an X window id; 0 is none

    // Does nothing on a display that is not X11.
    explicit XembedTrayManager(std::function<void()> changed);
    ~XembedTrayManager();
    XembedTrayManager(const XembedTrayManager&) = delete;
    XembedTrayManager& operator=(const XembedTrayManager&) = delete;

    bool isX11() const { return display_ != nullptr; }
    // The tray's manager window, or 0.
    WindowId manager() const { return manager_; }
    // The tray's preferred visual (_NET_SYSTEM_TRAY_VISUAL), or none.
    GdkVisual* visual() const;
    // The tray's foreground colour (_NET_SYSTEM_TRAY_COLORS), when it announces one.
    bool foreground(GdkRGBA* colour) const;
    // Asks the tray to embed the plug window.
    void requestDock(WindowId plug) const;

private:
    static GdkFilterReturn filter(GdkXEvent* event, GdkEvent*, gpointer self);
    void findManager();
    // The 32-bit items of a property of the manager window when it has `type`; none otherwise.
    std::vector<unsigned long> managerProperty(const char* name, unsigned long type, long length) const;

    std::function<void()> changed_;
    Display* display_ = nullptr;
    unsigned long selection_ = 0;
    unsigned long opcode_ = 0;
    unsigned long managerMessage_ = 0;
    WindowId manager_ = 0;
};

} // namespace quillora
