#include "platform/linux/gtk/tray/StatusNotifierItem.h"
#include <gtk/gtk.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include "platform/Log.h"
#include "platform/linux/dbus/TrayInterfaces.h"
#include "platform/linux/gtk/tray/StatusNotifierMenu.h"
#include "platform/linux/gtk/tray/StatusItemCalls.h"
#include "platform/linux/gtk/tray/TrayButton.h"
#include "platform/linux/gtk/tray/TrayImage.h"
#include "platform/linux/gtk/tray/TrayMenu.h"

namespace quillora {

namespace {

GVariant* noPixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Panels do not recolour pixmaps and say nothing of their colour, which is light on some desktops
// and dark on others: a dark glyph inside a white outline reads on both.
const GdkRGBA pixmapForeground = {0.18, 0.20, 0.21, 1};
const GdkRGBA pixmapOutline = {1, 1, 1, 1};

} // namespace

StatusNotifierItem::StatusNotifierItem(TrayButton& button, GDBusConnection* connection)
    : button_(button), connection_(connection) {
    menu_ = std::make_unique<StatusNotifierMenu>(connection_, [this](const MenuItem& item) { button_.chosen(item); });
    // Exported before the item is registered, so a panel that reads the menu once finds it whole.
    menu_->setMenu(button_.currentMenu());

    static const GDBusInterfaceVTable table = {onCall, onGetProperty, nullptr, {}};
    // Without the object a watcher would list an item that answers nothing: not registered then.
    if (!exported_.add(connection_, objectPath, dbusInterfaces::statusNotifierItem, table, this)) return;

    static std::atomic<int> serial{0};
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // The watcher is told only once the name is ours, so it can find the item under it.
    ownership_ = g_bus_own_name_on_connection(connection_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              onNameAcquired, nullptr, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
    // Releasing the name tells the watcher that the item is gone.
    if (ownership_) g_bus_unown_name(ownership_);
}

void StatusNotifierItem::onNameAcquired(GDBusConnection* connection, const gchar* name, gpointer) {
    g_dbus_connection_call(connection, watcherName, "/StatusNotifierWatcher", watcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, onRegistered, nullptr);
}

void StatusNotifierItem::onRegistered(GObject* connection, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (!reply) log::warning("tray", "the status notifier watcher refused the item: ", error->message);
}

GVariant* StatusNotifierItem::property(const char* name) const {
    const std::optional<Image>& image = button_.image();
    bool fromFile = image && image->file && !image->file->empty();
    if (!std::strcmp(name, "Category")) return g_variant_new_string("ApplicationStatus");
    if (!std::strcmp(name, "Id")) return g_variant_new_string("de.orvik.quillora");
    if (!std::strcmp(name, "Title")) return g_variant_new_string("Quillora");
    if (!std::strcmp(name, "Status")) return g_variant_new_string("Active");
    if (!std::strcmp(name, "WindowId")) return g_variant_new_int32(0);
    if (!std::strcmp(name, "IconThemePath")) return g_variant_new_string("");
    if (!std::strcmp(name, "IconName")) {
        // A theme icon name lets the panel draw the symbol in its own colours.
        if (!image || fromFile) return g_variant_new_string("");
        return g_variant_new_string(trayImage::themeIconName(image->symbolName));
    }
    if (!std::strcmp(name, "IconPixmap")) {
        if (!image || !fromFile) return noPixmaps();
        return trayImage::pixmaps(*image, pixmapForeground, pixmapOutline);
    }
    if (!std::strcmp(name, "OverlayIconName") || !std::strcmp(name, "AttentionIconName") ||
        !std::strcmp(name, "AttentionMovieName")) {
        return g_variant_new_string("");
    }
    if (!std::strcmp(name, "OverlayIconPixmap") || !std::strcmp(name, "AttentionIconPixmap")) return noPixmaps();
    if (!std::strcmp(name, "ToolTip")) {
        return g_variant_new("(s@a(iiay)ss)", "", noPixmaps(), button_.toolTip().c_str(), "");
    }
    if (!std::strcmp(name, "ItemIsMenu")) return g_variant_new_boolean(FALSE);
    if (!std::strcmp(name, "Menu")) return g_variant_new_object_path(StatusNotifierMenu::objectPath);
    return nullptr;
}

GVariant* StatusNotifierItem::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* name, GError**, gpointer data) {
    return static_cast<StatusNotifierItem*>(data)->property(name);
}

void StatusNotifierItem::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    ItemCall request = readItemCall(method, parameters);
    bool context = request.kind == ItemCall::Kind::contextMenu;
    bool activate = request.kind == ItemCall::Kind::activate;
    int x = request.x, y = request.y;
    // Answered first (the parameters go with the invocation): a right click during a modal alert
    // opens the menu at once, and the panel must not wait for it to close.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (activate) {
        self->button_.clicked(MouseEventType::LeftMouseUp);
    } else if (context) {
        // Some panels pass no point; the menu then opens at the pointer.
        if (x != 0 || y != 0) self->contextPoint_ = GdkPoint{x, y};
        else self->contextPoint_.reset();
        self->button_.clicked(MouseEventType::RightMouseUp);
    }
    // SecondaryActivate (middle click) and Scroll mean nothing here.
}

void StatusNotifierItem::emit(const char* signal) {
    g_dbus_connection_emit_signal(connection_, nullptr, objectPath, "org.kde.StatusNotifierItem", signal, nullptr,
                                  nullptr);
}

void StatusNotifierItem::update() {
    emit("NewIcon");
    emit("NewToolTip");
}

void StatusNotifierItem::menuChanged() { menu_->setMenu(button_.currentMenu()); }

void StatusNotifierItem::popUpMenu(const Menu& menu) {
    std::optional<GdkPoint> at = contextPoint_;
    contextPoint_.reset();
    trayMenu::popUp(menu, nullptr, at);
}

} // namespace quillora
