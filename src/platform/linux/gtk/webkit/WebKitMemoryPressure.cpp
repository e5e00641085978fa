#include "platform/linux/gtk/webkit/WebKitMemoryPressure.h"
#include <gio/gio.h>
#include "platform/Log.h"

namespace quillora {

namespace {

// The variable WebKitGTK reads when it builds its first web context; it also switches off the
// polling pressure handlers of the web and network processes.
constexpr const char* monitorSwitch = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

void onCachesCleared(GObject* source, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
        log::warning("memory", "cannot drop the web memory caches: ", error ? error->message : "unknown error");
}

WebKitWebsiteDataManager* releasedManager = nullptr;

} // namespace

void stopHostMemoryPolling() {
    g_setenv(monitorSwitch, "1", TRUE);
}

void keepHostMemorySwitchFrom(GAppLaunchContext* context) {
    g_app_launch_context_unsetenv(context, monitorSwitch);
}

void releaseWebMemoryOf(WebKitWebsiteDataManager* manager) { releasedManager = manager; }

void releaseWebMemory() {
    if (!releasedManager) return;
    webkit_website_data_manager_clear(releasedManager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, onCachesCleared,
                                      nullptr);
}

} // namespace quillora
