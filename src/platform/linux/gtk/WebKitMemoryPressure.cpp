#include "platform/linux/gtk/WebKitMemoryPressure.h"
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

void onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer data) {
    // The lowest level only announces that the system starts to reclaim; caches go from the next.
    if (level <= G_MEMORY_MONITOR_WARNING_LEVEL_LOW) return;
    log::info("memory", "the system is low on memory (level ", static_cast<int>(level), "): dropping web memory caches");
    webkit_website_data_manager_clear(WEBKIT_WEBSITE_DATA_MANAGER(data), WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr,
                                      onCachesCleared, nullptr);
}

} // namespace

void stopHostMemoryPolling() {
    g_setenv(monitorSwitch, "1", TRUE);
}

void keepHostMemorySwitchFrom(GAppLaunchContext* context) {
    g_app_launch_context_unsetenv(context, monitorSwitch);
}

void releaseWebMemoryOnLowMemory(WebKitWebsiteDataManager* manager) {
    // Held for the life of the process, as the data manager it serves is.
    static GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    if (!monitor) return;
    g_signal_connect_object(monitor, "low-memory-warning", G_CALLBACK(onLowMemory), manager, GConnectFlags(0));
}

} // namespace quillora
