/*
 * Plays the panel's side of the conversation with the tray item. `text` builds on `property`,
 * which builds on `call`, and `call` sends the request asynchronously and runs the main loop until
 * the reply is in. A blocking call would stall, since the item lives in the same process and
 * answers from that loop.
 */
#pragma once
#include <gio/gio.h>
#include <string>
#include "TrayDesktop.h"

namespace quillora::test {

// A second connection to the test's bus, as a panel would use: real D-Bus traffic to the item.
class Panel {
public:
    Panel() {
        // Opens a connection of its own instead of the shared one from g_bus_get. The message bus
        // flag makes it say hello to the daemon, without which it would get no unique name.
        connection_ = g_dbus_connection_new_for_address_sync(
            TrayDesktop::get().busAddress().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~Panel() { g_object_unref(connection_); }

    // Calls a method and keeps the main loop running until the answer comes; none on error.
    GVariant* call(const std::string& name, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        // Lives on the stack while the callback writes to it through a pointer. The call gives up
        // after 20000 ms, before the 30 seconds of the wait below, so keep the first limit under
        // the second.
        struct Reply {
            bool done = false;
            GVariant* value = nullptr;
            std::string error;
        } reply;
        // GLib takes over the floating `parameters`, so callers pass a fresh g_variant_new and
        // don't release it. The plus sign turns the captureless lambda into the plain function
        // pointer that C expects.
        g_dbus_connection_call(
            connection_, name.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000,
            nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Reply*>(data);
                GError* error = nullptr;
                answer->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    // Only errors sent by the other side have a D-Bus name; for a local failure
                    // this is null and the message is kept instead.
                    g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
                    answer->error = remote ? remote : error->message;
                    g_error_free(error);
                }
                answer->done = true;
            },
            &reply);
        TrayDesktop::pumpUntil([&] { return reply.done; }, 30);
        lastError = reply.error;
        // The caller owns the returned reference.
        return reply.value;
    }

    GVariant* property(const std::string& name, const char* key) {
        GVariant* reply = call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", key));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // Get wraps the value as a variant inside a tuple. Unpacking "v" yields a new reference,
        // so the value outlives the reply released next.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    std::string text(const std::string& name, const char* key) {
        GVariant* value = property(name, key);
        // Differs from the property texts the tests expect, so a failed read shows up as a failed
        // comparison.
        if (!value) return "<none>";
        // Strings and object paths come back bare, as in "Active"; other types are printed, so a
        // false boolean becomes "false". The text is copied before the value that holds it is
        // released.
        std::string result = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                     g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                                 ? g_variant_get_string(value, nullptr)
                                 : g_variant_print(value, FALSE);
        g_variant_unref(value);
        return result;
    }

    // The D-Bus error name of the last call that failed, empty after one that succeeded.
    std::string lastError;

private:
    GDBusConnection* connection_ = nullptr;
};

} // namespace quillora::test
