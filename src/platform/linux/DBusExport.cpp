#include "platform/linux/DBusExport.h"
#include "platform/Log.h"

namespace quillora {

DBusExport::~DBusExport() { remove(); }

bool DBusExport::add(GDBusConnection* connection, const std::string& path, const char* xml,
                     const GDBusInterfaceVTable& vtable, void* target) {
    remove();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, &error);
    if (!node || !node->interfaces || !node->interfaces[0]) {
        log::warning("dbus", "an interface description does not parse: ", error ? error->message : "no interface");
        return false;
    }
    GDBusInterfaceInfo* interface = node->interfaces[0];
    // The connection holds the interface description for as long as the object is exported.
    registration_ = g_dbus_connection_register_object(connection, path.c_str(), interface, &vtable, target, nullptr,
                                                      &error);
    if (registration_ == 0) {
        log::warning("dbus", "cannot export ", interface->name, " at ", path, ": ", error->message);
        return false;
    }
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    return true;
}

void DBusExport::remove() {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    if (connection_) g_object_unref(connection_);
    connection_ = nullptr;
}

} // namespace quillora
