#include "platform/linux/WebProcessMemoryBound.h"
#include <glib.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include "platform/Log.h"

namespace quillora {

namespace {

// The kernel cuts a command name to 15 characters.
constexpr const char* webProcessName = "WebKitWebProces";
constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::uint64_t largestDefault = 2048 * mebibyte;
// Sandbox helpers sit between us and the web process; deeper than this is nothing of ours.
constexpr int deepestLevel = 4;

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<pid_t> childrenOf(pid_t pid, const std::filesystem::path& proc) {
    std::vector<pid_t> result;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc / std::to_string(pid) / "task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child) result.push_back(child);
    }
    return result;
}

void collect(pid_t pid, const std::filesystem::path& proc, int level, std::set<pid_t>& found) {
    if (level > deepestLevel) return;
    for (pid_t child : childrenOf(pid, proc)) {
        if (firstLine(proc / std::to_string(child) / "comm") == webProcessName) found.insert(child);
        else collect(child, proc, level + 1, found);
    }
}

gboolean onTimer(gpointer self) {
    static_cast<WebProcessMemoryBound*>(self)->check();
    return G_SOURCE_REMOVE;
}

} // namespace

std::uint64_t WebProcessMemoryBound::defaultBytes() {
    if (const char* text = std::getenv("QUILLORA_WEB_PROCESS_MEMORY_MIB"); text && *text) {
        char* end = nullptr;
        unsigned long long value = std::strtoull(text, &end, 10);
        if (!*end && value > 0) return value * mebibyte;
        log::warning("memory", "QUILLORA_WEB_PROCESS_MEMORY_MIB is not a positive number of MiB; using the default");
    }
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return largestDefault;
    return std::min<std::uint64_t>(largestDefault, static_cast<std::uint64_t>(pages) * pageSize / 8);
}

WebProcessMemoryBound::WebProcessMemoryBound(std::uint64_t bytes, MemoryCheckPace::Limits pace)
    : bytes_(bytes), pace_(pace) {
    scheduleNext(pace_.wait());
}

WebProcessMemoryBound::~WebProcessMemoryBound() {
    if (timer_) g_source_remove(timer_);
}

void WebProcessMemoryBound::scheduleNext(double seconds) {
    if (timer_) g_source_remove(timer_);
    auto milliseconds = static_cast<guint>(seconds * 1000);
    // Whole seconds go with GLib's other second timers, which wake the session together.
    timer_ = milliseconds % 1000 == 0 ? g_timeout_add_seconds(milliseconds / 1000, onTimer, this)
                                      : g_timeout_add(milliseconds, onTimer, this);
}

void WebProcessMemoryBound::lookNow() {
    // The look itself brings the short pace back if a process grows; pressure alone does not, or
    // every relief on a machine short of memory would start a run of looks.
    check();
}

std::vector<pid_t> WebProcessMemoryBound::webProcessesBelow(pid_t root, const std::filesystem::path& proc) {
    std::set<pid_t> found;
    collect(root, proc, 0, found);
    return {found.begin(), found.end()};
}

std::uint64_t WebProcessMemoryBound::residentBytes(pid_t pid, const std::filesystem::path& proc) {
    std::istringstream fields(firstLine(proc / std::to_string(pid) / "statm"));
    std::uint64_t size = 0, resident = 0;
    if (!(fields >> size >> resident)) return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void WebProcessMemoryBound::check() {
    pid_t self = ::getpid();
    std::vector<pid_t> children;
    {
        std::ifstream in("/proc/" + std::to_string(self) + "/task/" + std::to_string(self) + "/children");
        for (pid_t child = 0; in >> child;) children.push_back(child);
    }
    if (children != children_) {
        children_ = std::move(children);
        webProcesses_ = webProcessesBelow(self);
        // A new process has no steady size yet.
        pace_.hurry();
    }
    std::uint64_t largestGrowth = 0;
    bool near = false;
    std::map<pid_t, std::uint64_t> resident;
    for (pid_t pid : webProcesses_) {
        std::uint64_t bytes = residentBytes(pid);
        if (bytes > bytes_ && ::kill(pid, SIGKILL) == 0) {
            log::warning("memory", "a web process used ", bytes / mebibyte, " MiB, over the bound of ",
                         bytes_ / mebibyte, " MiB, and was ended");
            continue;
        }
        resident[pid] = bytes;
        auto last = lastResident_.find(pid);
        if (last != lastResident_.end() && bytes > last->second) largestGrowth = std::max(largestGrowth, bytes - last->second);
        near = near || bytes > bytes_ / 2;
    }
    lastResident_ = std::move(resident);
    scheduleNext(pace_.afterLook(largestGrowth, near));
}

} // namespace quillora
