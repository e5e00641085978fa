#include "platform/linux/MemoryPressureMonitor.h"
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include "platform/Log.h"

namespace quillora {

namespace {

constexpr const char* systemPressureFile = "/proc/pressure/memory";
constexpr const char* controlGroupRoot = "/sys/fs/cgroup";

// This process's group in the unified hierarchy ("0::/user.slice/..."), if it has one.
std::optional<std::string> ownControlGroup() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    }
    return std::nullopt;
}

std::filesystem::path unifiedRoot() {
    // A hybrid layout mounts the unified hierarchy below the v1 controllers.
    std::filesystem::path hybrid = std::filesystem::path(controlGroupRoot) / "unified";
    std::error_code error;
    // The error code overload keeps a failed lookup from throwing; it simply selects the plain
    // root.
    if (std::filesystem::exists(hybrid / "cgroup.procs", error)) return hybrid;
    return controlGroupRoot;
}

} // namespace

std::vector<std::filesystem::path> MemoryPressureMonitor::defaultPressureFiles() {
    std::vector<std::filesystem::path> files{systemPressureFile};
    auto group = ownControlGroup();
    if (!group) return files;
    std::filesystem::path path = unifiedRoot();
    // For "/user.slice/app.scope" this adds the file of user.slice, then that of
    // user.slice/app.scope. relative_path() drops the leading slash, which would otherwise replace
    // the root when joined; the group "/" adds nothing.
    for (const auto& piece : std::filesystem::path(*group).relative_path()) {
        if (piece.empty()) continue;
        path /= piece;
        files.push_back(path / "memory.pressure");
    }
    return files;
}

MemoryPressureMonitor::MemoryPressureMonitor(std::function<void()> relieve, Options options)
    : relieve_(std::move(relieve)), options_(std::move(options)) {
    for (const auto& file : options_.pressureFiles) {
        if (watch(file)) return;
    }
    watchGlibMonitor();
}

MemoryPressureMonitor::~MemoryPressureMonitor() {
    if (sourceId_) g_source_remove(sourceId_);
    if (restId_) g_source_remove(restId_);
    if (fd_ >= 0) close(fd_);
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_object_unref(monitor_);
    }
}

bool MemoryPressureMonitor::watch(const std::filesystem::path& file) {
    int fd = open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log::debug("memory", "no pressure trigger on ", file.string(), ": ", std::strerror(errno));
        return false;
    }
    // The defaults give "some 150000 2000000": report when at least one task was stalled for 150
    // ms in total within 2 s.
    std::string trigger =
        "some " + std::to_string(options_.stallMicroseconds) + " " + std::to_string(options_.windowMicroseconds);
    // The kernel reads the trigger as a C string, terminator included.
    if (write(fd, trigger.c_str(), trigger.size() + 1) < 0) {
        log::debug("memory", "no pressure trigger on ", file.string(), ": ", std::strerror(errno));
        close(fd);
        return false;
    }
    // The descriptor stays open for the object's life, since closing it would also end the
    // trigger.
    fd_ = fd;
    // The kernel reports a stall as an urgent condition (POLLPRI), once per window in which it
    // happened; nothing else ever wakes this source.
    sourceId_ = g_unix_fd_add(fd_, GIOCondition(G_IO_PRI | G_IO_ERR), &MemoryPressureMonitor::onStall, this);
    source_ = Source::stallTrigger;
    watched_ = file;
    log::info("memory", "watching memory pressure on ", file.string());
    return true;
}

void MemoryPressureMonitor::watchGlibMonitor() {
    // Returns a reference of our own, which the destructor drops.
    monitor_ = g_memory_monitor_dup_default();
    if (!monitor_) {
        log::warning("memory", "no way to learn of memory pressure here; web memory is released only as windows close");
        return;
    }
    g_signal_connect(monitor_, "low-memory-warning", G_CALLBACK(&MemoryPressureMonitor::onLowMemory), this);
    source_ = Source::glibMonitor;
    log::info("memory", "no pressure stall trigger could be set; following GLib's memory monitor");
}

gboolean MemoryPressureMonitor::onStall(gint, GIOCondition condition, gpointer data) {
    auto* self = static_cast<MemoryPressureMonitor*>(data);
    if (condition & (G_IO_ERR | G_IO_NVAL)) {
        // The watched group went away: nothing will report on it again.
        log::warning("memory", "the memory pressure trigger on ", self->watched_.string(), " ended");
        // Returning G_SOURCE_REMOVE destroys the source; clearing the id keeps the destructor from
        // removing it again.
        self->sourceId_ = 0;
        return G_SOURCE_REMOVE;
    }
    self->pressureReported();
    return G_SOURCE_CONTINUE;
}

void MemoryPressureMonitor::onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer data) {
    // The lowest level only announces that the system begins to reclaim.
    if (level <= G_MEMORY_MONITOR_WARNING_LEVEL_LOW) return;
    static_cast<MemoryPressureMonitor*>(data)->pressureReported();
}

void MemoryPressureMonitor::pressureReported() {
    ++reports_;
    long long now = g_get_monotonic_time();
    if (reliefs_ > 0 && now - lastRelief_ < static_cast<long long>(options_.quietSeconds * 1e6)) return;
    lastRelief_ = now;
    ++reliefs_;
    log::info("memory", "memory is short: releasing web memory");
    relieve_();
    if (sourceId_ && options_.quietSeconds > 0) rest();
}

void MemoryPressureMonitor::rest() {
    // While the pressure lasts, the kernel would wake the process every window for reports that
    // are dropped: the trigger is not polled until the quiet time ends. A stall meanwhile stays
    // pending in the trigger and is reported as soon as it is polled again.
    g_source_remove(sourceId_);
    sourceId_ = 0;
    // A timer in milliseconds: GLib may round a timer in seconds down by a quarter second, and a
    // stall reported before the quiet time is over would be dropped as part of the last relief.
    restId_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(options_.quietSeconds * 1000) + 50,
                                 &MemoryPressureMonitor::onRested, this, nullptr);
}

gboolean MemoryPressureMonitor::onRested(gpointer data) {
    auto* self = static_cast<MemoryPressureMonitor*>(data);
    self->restId_ = 0;
    self->sourceId_ = g_unix_fd_add(self->fd_, GIOCondition(G_IO_PRI | G_IO_ERR), &MemoryPressureMonitor::onStall, self);
    return G_SOURCE_REMOVE;
}

} // namespace quillora
