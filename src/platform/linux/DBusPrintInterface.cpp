#include "platform/linux/DBusPrintInterface.h"
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/Log.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/dbus/ApplicationInterfaces.h"

namespace quillora {

namespace {

constexpr const char* refusedError = "de.orvik.quillora.Print1.Error.Refused";

void refuse(GDBusMethodInvocation* invocation, const std::string& why) {
    g_dbus_method_invocation_return_dbus_error(invocation, refusedError, why.c_str());
}

void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
    // The bus checked the signature against the exported description: only Submit(sh) arrives.
    if (g_strcmp0(method, "Submit") != 0) return refuse(invocation, "unknown call");
    const gchar* title = nullptr;
    gint32 index = -1;
    g_variant_get(parameters, "(&sh)", &title, &index);
    GUnixFDList* passed = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    if (!passed || index < 0 || index >= g_unix_fd_list_get_length(passed))
        return refuse(invocation, "no document passed");
    g_autoptr(GError) error = nullptr;
    FileDescriptor document(g_unix_fd_list_get(passed, index, &error));
    if (!document.valid()) return refuse(invocation, error->message);
    // A pipe or socket could keep the main thread reading for ever; the print system passes a file.
    struct stat info {};
    if (::fstat(document.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(invocation, "the document is no regular file");
    std::string why = (*static_cast<SingleInstance::PrintHandler*>(data))(title, document.get());
    if (!why.empty()) return refuse(invocation, why);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace

bool exportPrintInterface(DBusExport& exported, GDBusConnection* connection, const std::string& path,
                          SingleInstance::PrintHandler* handler) {
    static const GDBusInterfaceVTable vtable = {&methodCall, nullptr, nullptr, {}};
    return exported.add(connection, path, dbusInterfaces::print, vtable, handler);
}

} // namespace quillora
