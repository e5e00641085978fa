#include "platform/FileWatch.h"
#include <gio/gio.h>
#include <cstring>
#include <utility>
#include "platform/Log.h"

namespace quillora {

namespace {

class GioFileWatch final : public FileWatch {
public:
    GioFileWatch(GFileMonitor* monitor, std::function<void()> changed)
        : monitor_(monitor), changed_(std::move(changed)) {
        g_signal_connect(monitor_, "changed", G_CALLBACK(onChanged), this);
    }
    ~GioFileWatch() override {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }
    GioFileWatch(const GioFileWatch&) = delete;
    GioFileWatch& operator=(const GioFileWatch&) = delete;

private:
    static void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
        // Attribute changes (a touch, a chmod) leave the content as it was.
        if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT) return;
        static_cast<GioFileWatch*>(self)->changed_();
    }

    GFileMonitor* monitor_;
    std::function<void()> changed_;
};

} // namespace

std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& file, std::function<void()> changed) {
    g_autoptr(GFile) target = g_file_new_for_path(file.c_str());
    g_autoptr(GError) error = nullptr;
    // Moves are reported as such, so a rename over the file is one event, not a removal and a make.
    GFileMonitor* monitor = g_file_monitor_file(target, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    if (!monitor) {
        log::info("files", "cannot watch ", file.string(), ": ", error ? error->message : "no reason given");
        return nullptr;
    }
    // Without inotify GLib polls the file itself, which would wake the process as often as a poll.
    if (std::strcmp(G_OBJECT_TYPE_NAME(monitor), "GPollFileMonitor") == 0) {
        g_object_unref(monitor);
        log::info("files", "no file notification here for ", file.string());
        return nullptr;
    }
    return std::make_unique<GioFileWatch>(monitor, std::move(changed));
}

} // namespace quillora
