#pragma once
#include <gtk/gtk.h>
#include <memory>
#include "platform/linux/gtk/tray/TrayIcon.h"

namespace quillora {

class TrayButton;
class TrayDropHandler;
class XembedTrayManager;

// The icon as a GtkPlug docked into the system tray (the freedesktop system-tray protocol). It is
// a real window: it sees button releases with their number, shows a tool tip, draws the
// highlight and takes drops.
class XembedTrayIcon : public TrayIcon {
public:
    // Creates the plug and asks the tray to dock it.
    XembedTrayIcon(TrayButton& button, const XembedTrayManager& tray);
    ~XembedTrayIcon() override;
    XembedTrayIcon(const XembedTrayIcon&) = delete;
    XembedTrayIcon& operator=(const XembedTrayIcon&) = delete;

    void update() override;
    void popUpMenu(const Menu& menu) override;
    bool hasWindow() const override { return plug_ != nullptr; }

private:
    static gboolean onRelease(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean onDrawPlug(GtkWidget*, cairo_t* cr, gpointer);
    static void onDestroy(GtkWidget*, gpointer self);

    TrayButton& button_;
    const XembedTrayManager& tray_;
    GtkWidget* plug_ = nullptr;
    GtkWidget* box_ = nullptr;
    std::unique_ptr<TrayDropHandler> drops_;
};

} // namespace quillora
