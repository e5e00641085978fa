#include "platform/linux/gtk/shell/GtkWorkspace.h"
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include "platform/Log.h"
#include "platform/linux/gtk/UserEventTime.h"
#include "platform/linux/gtk/webkit/WebKitMemoryPressure.h"

namespace quillora {

namespace {

// `failure` names what did not happen, so the log tells a file that did not open from a folder
// that was not shown.
void launchDefault(const std::string& uri, const char* failure) {
    g_autoptr(GdkAppLaunchContext) context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default()) {
        context = gdk_display_get_app_launch_context(display);
        gdk_app_launch_context_set_timestamp(context, userEventTime::current());
        keepHostMemorySwitchFrom(G_APP_LAUNCH_CONTEXT(context));
    }
    g_autoptr(GError) error = nullptr;
    // A failure leaves nothing to do: opening is best effort, as with any desktop link.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error))
        log::warning("workspace", failure, ": ", error ? error->message : "unknown error");
}

const char* const folderFailure = "no file manager showed the folder of the item";

struct RevealRequest {
    std::string folderUri;
};

void onShowItemsDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) return;
    log::info("workspace", "the file manager cannot show the item (", error->message, "); opening its folder instead");
    launchDefault(request->folderUri, folderFailure);
}

std::string uriOf(const std::filesystem::path& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autofree char* uri = g_file_get_uri(file);
    return uri ? uri : "";
}

} // namespace

void GtkWorkspace::openUrl(const Url& url) { launchDefault(url.string(), "no application opened the address"); }

void GtkWorkspace::revealInFileBrowser(const std::filesystem::path& file) {
    auto request = std::make_unique<RevealRequest>();
    request->folderUri = uriOf(file.parent_path());

    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        log::info("workspace", "no session bus (", error->message, "); opening the folder instead");
        launchDefault(request->folderUri, folderFailure);
        return;
    }
    const std::string fileUri = uriOf(file);
    const char* uris[] = {fileUri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                           nullptr, onShowItemsDone, request.release());
}

} // namespace quillora
