#include "SessionDelivery.h"
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace orvik::print {

namespace {

constexpr const char* busName = "de.orvik.quillora";
constexpr const char* objectPath = "/de/orvik/quillora";
constexpr const char* interfaceName = "de.orvik.quillora.Print1";
// The application copies the document before it answers; a hung one holds the job.
constexpr int callTimeoutMs = 30000;

bool applicationAbsent(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           // A copy from before printing was served: it owns the name but not the interface.
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

} // namespace

Outcome deliver(const std::string& busPath, const std::string& title, int document, const std::string& user) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* escaped = g_dbus_address_escape_value(busPath.c_str());
    g_autofree gchar* address = g_strconcat("unix:path=", escaped, nullptr);
    g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection)
        return {Exit::hold, "no desktop session of " + user + " (" + error->message + "); job held until Quillora runs"};
    g_dbus_connection_set_exit_on_close(connection, FALSE);

    g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new();
    int index = g_unix_fd_list_append(descriptors, document, &error);
    if (index < 0) return {Exit::failed, std::string("cannot pass the document on: ") + error->message};

    g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection, busName, objectPath, interfaceName, "Submit", g_variant_new("(sh)", title.c_str(), index),
        G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, descriptors, nullptr, nullptr,
        &error);
    if (reply) return {Exit::ok, "sent to Orvik through Quillora of " + user};
    g_dbus_error_strip_remote_error(error);
    if (applicationAbsent(error))
        return {Exit::hold, "Quillora of " + user + " is not running (" + error->message + "); job held until it starts"};
    return {Exit::cancel, "Quillora of " + user + " refused the job: " + error->message};
}

} // namespace orvik::print
