#include "platform/linux/DBusSingleInstance.h"
#include <cstdlib>
#include <gio/gio.h>
#include <mutex>
#include "platform/Log.h"
#include "platform/MainQueue.h"

namespace quillora {

namespace {

constexpr const char* interfaceName = "org.freedesktop.Application";
constexpr int callTimeoutMs = 10000;

constexpr const char* introspection = R"(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// "de.orvik.quillora" -> "/de/orvik/quillora", as the freedesktop application rules derive it.
std::string objectPath(const std::string& identifier) {
    std::string path = "/";
    for (char c : identifier) {
        if (c == '.') path += '/';
        else if (g_ascii_isalnum(c) || c == '_') path += c;
        else path += '_';
    }
    return path;
}

struct ConnectionDeleter {
    void operator()(GDBusConnection* connection) const {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};
using ConnectionHolder = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

// A connection of its own, so that the name goes away with this object and two objects in one
// process are two separate peers on the bus.
ConnectionHolder openSessionBus() {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        log::warning("single-instance", "no session bus: ", error->message);
        return nullptr;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        log::warning("single-instance", "cannot connect to the session bus: ", error->message);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return ConnectionHolder(connection);
}

GVariant* platformData() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // Lets the running copy raise its window with this launch's time, past focus-stealing prevention.
    if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup && *startup)
        g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
    return g_variant_builder_end(&builder);
}

bool callRunningCopy(const std::string& identifier, const char* method, GVariant* parameters) {
    g_autoptr(GVariant) sunk = g_variant_ref_sink(parameters);
    ConnectionHolder connection = openSessionBus();
    if (!connection) return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection.get(), identifier.c_str(), objectPath(identifier).c_str(), interfaceName, method, sunk, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, &error);
    if (!reply) log::warning("single-instance", "calling ", method, " on the running copy failed: ", error->message);
    return reply != nullptr;
}

} // namespace

struct DBusSingleInstance::State {
    ConnectionHolder connection;
    guint registration = 0;
    std::function<void()> onOpenNote;
    std::function<void(std::vector<Url>)> onOpenFiles;
    std::mutex lock;
    std::optional<std::string> startupId;

    void rememberStartupId(GVariant* data) {
        const char* startup = nullptr;
        if (!g_variant_lookup(data, "desktop-startup-id", "&s", &startup) || !startup) return;
        std::lock_guard guard(lock);
        startupId = startup;
    }

    void call(const char* method, GVariant* parameters) {
        if (g_strcmp0(method, "Activate") == 0) {
            g_autoptr(GVariant) data = g_variant_get_child_value(parameters, 0);
            rememberStartupId(data);
            // Through the main queue, so that a modal alert keeps it back.
            MainQueue::main().async([handler = onOpenNote] {
                if (handler) handler();
            });
        } else if (g_strcmp0(method, "Open") == 0) {
            g_autoptr(GVariant) uris = g_variant_get_child_value(parameters, 0);
            g_autoptr(GVariant) data = g_variant_get_child_value(parameters, 1);
            rememberStartupId(data);
            std::vector<Url> files;
            gsize count = 0;
            // The strings belong to the variant; only the array is ours.
            g_autofree const gchar** texts = g_variant_get_strv(uris, &count);
            for (gsize i = 0; i < count; ++i) {
                // Only files can be opened with the application; anything else is dropped.
                auto url = Url::parse(texts[i]);
                if (url && url->isFile()) files.push_back(*url);
            }
            if (files.empty()) return;
            MainQueue::main().async([handler = onOpenFiles, files = std::move(files)] {
                if (handler) handler(files);
            });
        }
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<State*>(self)->call(method, parameters);
        // Answered at once: the caller must not wait for an alert that may be open here.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void unregister() {
        if (connection && registration != 0) g_dbus_connection_unregister_object(connection.get(), registration);
        registration = 0;
    }
};

DBusSingleInstance::DBusSingleInstance() : state_(std::make_unique<State>()) {}

DBusSingleInstance::~DBusSingleInstance() { state_->unregister(); }

bool DBusSingleInstance::claim(const std::string& identifier, std::function<void()> onOpenNote,
                               std::function<void(std::vector<Url>)> onOpenFiles) {
    state_->unregister();
    state_->connection = openSessionBus();
    // Without a session bus no other copy can be found either: run as the only one.
    if (!state_->connection) return true;
    state_->onOpenNote = std::move(onOpenNote);
    state_->onOpenFiles = std::move(onOpenFiles);

    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {&State::methodCall, nullptr, nullptr, {}};
    // The object exists before the name does, so a caller that sees the name always finds it.
    state_->registration = g_dbus_connection_register_object(
        state_->connection.get(), objectPath(identifier).c_str(),
        g_dbus_node_info_lookup_interface(node, interfaceName), &vtable, state_.get(), nullptr, nullptr);
    if (state_->registration == 0) {
        log::warning("single-instance", "cannot export the application object for ", identifier);
        return false;
    }

    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        state_->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", identifier.c_str(), guint32(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    guint32 answer = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &answer);
    } else {
        log::warning("single-instance", "asking for the name ", identifier, " failed: ", error->message);
    }
    // 1: now the primary owner; 4: already was.
    if (answer == 1 || answer == 4) return true;
    state_->unregister();
    state_->connection.reset();
    return false;
}

void DBusSingleInstance::postOpenNote(const std::string& identifier) {
    callRunningCopy(identifier, "Activate", g_variant_new("(@a{sv})", platformData()));
}

bool DBusSingleInstance::sendOpen(const std::string& identifier, const std::vector<Url>& files) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const Url& file : files) g_variant_builder_add(&uris, "s", file.string().c_str());
    return callRunningCopy(identifier, "Open", g_variant_new("(as@a{sv})", &uris, platformData()));
}

bool DBusSingleInstance::postOpen(const std::string& identifier, const std::vector<Url>& files) {
    // The name's owner exported its object before taking the name, so the first try normally
    // reaches it; the tries after it cover an owner that is quitting while a new one starts.
    constexpr int tries = 50;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (sendOpen(identifier, files)) return true;
        g_usleep(100 * 1000);
    }
    return false;
}

std::optional<std::string> DBusSingleInstance::lastStartupId() const {
    std::lock_guard guard(state_->lock);
    return state_->startupId;
}

} // namespace quillora
