#pragma once
#include <gio/gio.h>
#include <filesystem>
#include <functional>
#include <vector>

namespace quillora {

// Calls `relieve` on the main thread when the machine runs short of memory, without waking the
// process while it does not. The kernel's pressure stall information is used where a trigger can
// be set on it: the kernel then wakes the poll only when tasks have stalled on memory for
// `stallMicroseconds` within a window. Where no pressure file takes a trigger, GLib's memory
// monitor answers instead (it is told by a desktop service, when one runs).
//
// A burst of reports gives one relief: after a relief, reports within `quietSeconds` are dropped,
// since caches that were just emptied have nothing more to give. The stall trigger is not even
// polled then (its reports would only wake the process); GLib's monitor's are counted and dropped.
class MemoryPressureMonitor {
public:
    struct Options {
        // Tried in order; the first that takes a trigger is watched.
        std::vector<std::filesystem::path> pressureFiles;
        long stallMicroseconds = 150'000;
        // Unprivileged processes may only set windows that are a multiple of two seconds.
        long windowMicroseconds = 2'000'000;
        double quietSeconds = 30;
    };
    enum class Source { stallTrigger, glibMonitor, none };

    // The system file first, then this process's own control group and its ancestors, top down
    // (kernels before 6.5 accept an unprivileged trigger only on a control group's file).
    static std::vector<std::filesystem::path> defaultPressureFiles();

    MemoryPressureMonitor(std::function<void()> relieve, Options options);
    ~MemoryPressureMonitor();
    MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
    MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

    Source source() const { return source_; }
    const std::filesystem::path& watchedFile() const { return watched_; }
    int reports() const { return reports_; }    // pressure reports seen (each woke the process)
    int reliefs() const { return reliefs_; }    // reliefs given

private:
    bool watch(const std::filesystem::path& file);
    void watchGlibMonitor();
    void pressureReported();
    static gboolean onStall(gint fd, GIOCondition condition, gpointer self);
    // Stops polling the trigger until the quiet time after a relief has passed.
    void rest();
    static gboolean onRested(gpointer self);
    static void onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer self);

    std::function<void()> relieve_;
    Options options_;
    Source source_ = Source::none;
    std::filesystem::path watched_;
    int fd_ = -1;
    unsigned sourceId_ = 0;
    unsigned restId_ = 0;                // the quiet time's timer while the trigger rests
    GMemoryMonitor* monitor_ = nullptr;  // owned
    long long lastRelief_ = 0;           // monotonic microseconds; 0 before the first
    int reports_ = 0;
    int reliefs_ = 0;
};

} // namespace quillora
