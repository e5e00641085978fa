#pragma once
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <string>
#include "platform/linux/DBusExport.h"
#include "platform/linux/gtk/tray/TrayIcon.h"

namespace quillora {

class StatusNotifierMenu;
class TrayButton;

// The icon as a StatusNotifierItem on the session bus, registered with the panel's
// StatusNotifierWatcher. Activate is the left click; ContextMenu is the right click, and its
// menu pops up as a GtkMenu at the point the panel gave. Panels that draw the menu themselves read
// the button's current menu from our dbusmenu, kept up to date as the core hands it over.
// It has no window, so no drops.
class StatusNotifierItem : public TrayIcon {
public:
    static constexpr const char* objectPath = "/StatusNotifierItem";
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

    StatusNotifierItem(TrayButton& button, GDBusConnection* connection);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void update() override;
    void menuChanged() override;
    void popUpMenu(const Menu& menu) override;
    bool hasWindow() const override { return false; }

private:
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer self);
    static void onNameAcquired(GDBusConnection*, const gchar*, gpointer self);
    static void onRegistered(GObject* connection, GAsyncResult* result, gpointer);

    GVariant* property(const char* name) const;
    void emit(const char* signal);

    TrayButton& button_;
    GDBusConnection* connection_;
    std::unique_ptr<StatusNotifierMenu> menu_;
    std::string busName_;
    DBusExport exported_;
    guint ownership_ = 0;
    // Where the menu goes after a ContextMenu call.
    std::optional<GdkPoint> contextPoint_;
};

} // namespace quillora
