#include "platform/linux/DBusSingleInstance.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <mutex>
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/linux/ApplicationCall.h"
#include "platform/linux/DBusExport.h"
#include "platform/linux/DBusPrintInterface.h"
#include "platform/linux/dbus/ApplicationInterfaces.h"

namespace quillora {

namespace {

constexpr const char* interfaceName = "org.freedesktop.Application";
constexpr int callTimeoutMs = 10000;
// A running copy answers within milliseconds; one that takes longer is hung or stopped, and the
// files are better sent by the new copy than held back for minutes with nothing shown.
constexpr std::chrono::milliseconds handOverTime{3000};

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

// The sender gives up at this time (monotonic clock, microseconds): an Open still queued for a
// copy that was stopped or hung is then dropped by it, since the sender sends the files itself.
constexpr const char* deadlineKey = giveUpKey;
// The answer must travel back before the sender gives up.
constexpr gint64 answerMarginUs = 250 * 1000;

GVariant* platformData(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (timeout)
        g_variant_builder_add(&builder, "{sv}", deadlineKey,
                              g_variant_new_int64(g_get_monotonic_time() +
                                                  std::chrono::microseconds(*timeout).count()));
    // Lets the running copy raise its window with this launch's time, past focus-stealing prevention.
    if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup && *startup)
        g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
    return g_variant_builder_end(&builder);
}

// One try. Its failure is logged where the caller decides what it means: a first launch finds no
// owner, and a try before the last one is followed by another.
bool callRunningCopy(const std::string& identifier, const char* method, GVariant* parameters,
                     std::chrono::milliseconds timeout, std::string& failure) {
    g_autoptr(GVariant) sunk = g_variant_ref_sink(parameters);
    ConnectionHolder connection = openSessionBus();
    if (!connection) {
        failure = "no session bus";
        return false;
    }
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection.get(), identifier.c_str(), objectPath(identifier).c_str(), interfaceName, method, sunk, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, std::max(1, static_cast<int>(timeout.count())), nullptr, &error);
    if (!reply) failure = error->message;
    return reply != nullptr;
}

GVariant* openParameters(const std::vector<Url>& files, std::chrono::milliseconds timeout) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const Url& file : files) g_variant_builder_add(&uris, "s", file.string().c_str());
    return g_variant_new("(as@a{sv})", &uris, platformData(timeout));
}

} // namespace

struct DBusSingleInstance::State {
    ConnectionHolder connection;
    DBusExport exported;
    std::function<void()> onOpenNote;
    std::function<void(std::vector<Url>)> onOpenFiles;
    std::mutex lock;
    std::optional<std::string> startupId;
    // Print jobs, served beside the application object on the same connection and path.
    std::optional<PrintHandler> print;
    DBusExport printExported;

    void rememberStartupId(const std::optional<std::string>& startup) {
        if (!startup) return;
        std::lock_guard guard(lock);
        startupId = *startup;
    }

    void call(const char* method, GVariant* parameters) {
        auto request = readApplicationCall(method, parameters);
        if (!request) return;
        if (request->activate) {
            rememberStartupId(request->startupId);
            // Through the main queue, so that a modal alert keeps it back.
            MainQueue::main().async([handler = onOpenNote] {
                if (handler) handler();
            });
            return;
        }
        if (request->giveUp && g_get_monotonic_time() > *request->giveUp - answerMarginUs) {
            log::info("single-instance", "dropped files handed over too late: their sender sends them itself");
            return;
        }
        rememberStartupId(request->startupId);
        if (request->files.empty()) return;
        MainQueue::main().async([handler = onOpenFiles, files = std::move(request->files)] {
            if (handler) handler(files);
        });
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<State*>(self)->call(method, parameters);
        // Answered at once: the caller must not wait for an alert that may be open here.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void unregister() {
        printExported.remove();
        exported.remove();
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

    static const GDBusInterfaceVTable vtable = {&State::methodCall, nullptr, nullptr, {}};
    // The object exists before the name does, so a caller that sees the name always finds it.
    if (!state_->exported.add(state_->connection.get(), objectPath(identifier), dbusInterfaces::application, vtable,
                              state_.get()))
        return false;
    // Without it the copy runs on; print jobs then wait in the queue (logged where it failed).
    if (state_->print)
        exportPrintInterface(state_->printExported, state_->connection.get(), objectPath(identifier), &*state_->print);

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
    std::string failure;
    if (!callRunningCopy(identifier, "Activate", g_variant_new("(@a{sv})", platformData()), handOverTime, failure))
        log::warning("single-instance", "the running copy did not answer the request to come forward: ", failure);
}

bool DBusSingleInstance::sendOpen(const std::string& identifier, const std::vector<Url>& files) {
    std::string failure;
    if (callRunningCopy(identifier, "Open", openParameters(files, handOverTime), handOverTime, failure)) return true;
    // Expected on every first launch with files: no copy runs yet.
    log::debug("single-instance", "no running copy took the files: ", failure);
    return false;
}

bool DBusSingleInstance::postOpen(const std::string& identifier, const std::vector<Url>& files) {
    // The name's owner exported its object before taking the name, so the first try normally
    // reaches it; the tries after it cover an owner that is quitting while a new one starts. All
    // tries together end at one deadline; the caller decides (and logs) what follows.
    const auto deadline = std::chrono::steady_clock::now() + handOverTime;
    constexpr std::chrono::milliseconds pause{100};
    for (int attempt = 1;; ++attempt) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return false;
        std::string failure;
        if (callRunningCopy(identifier, "Open", openParameters(files, left), left, failure)) return true;
        log::debug("single-instance", "handing the files over, try ", attempt, " failed: ", failure);
        if (deadline - std::chrono::steady_clock::now() <= pause) return false;
        g_usleep(static_cast<gulong>(std::chrono::microseconds(pause).count()));
    }
}

void DBusSingleInstance::servePrintJobs(PrintHandler handler) { state_->print = std::move(handler); }

std::optional<std::string> DBusSingleInstance::lastStartupId() const {
    std::lock_guard guard(state_->lock);
    return state_->startupId;
}

} // namespace quillora
