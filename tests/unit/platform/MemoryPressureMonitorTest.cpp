// Memory pressure as the kernel reports it: a control group with little memory, a process in it
// whose pages are evicted and read back all the time, and the group's own pressure file.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "platform/linux/MemoryPressureMonitor.h"
#include "MainLoop.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Source = MemoryPressureMonitor::Source;

// A file that cannot be opened gives an empty string, not an error. SmallMemoryGroup relies on
// this: a missing cgroup.subtree_control reads as one that does not name memory.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    // The stream buffers, so a value the kernel refuses shows up only when closing flushes it.
    // Checking before the close would miss the failure.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The path of this process's group in the hierarchy named by `prefix` ("0::" or "N:memory:").
std::string ownGroup(const std::string& prefix) {
    std::istringstream lines(readText("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        // The number in front of a hierarchy varies, so a prefix such as ":memory:" is compared
        // from the first colon on: "7:memory:/a/b" gives "/a/b".
        auto colon = line.find(':');
        if (prefix.front() != '0' && colon != std::string::npos && line.compare(colon, prefix.size(), prefix) == 0)
            return line.substr(colon + prefix.size());
    }
    // No matching line: the root of the hierarchy, which adds nothing to the path built in the
    // constructor.
    return "/";
}

// A control group of 48 MiB (created as root) in the unified hierarchy, or, on a hybrid layout,
// limited by the older memory controller while the unified one keeps its pressure account.
class SmallMemoryGroup {
public:
    SmallMemoryGroup() {
        std::string name = "quillora-pressure-test-" + std::to_string(getpid());
        fs::path unified = fs::exists("/sys/fs/cgroup/unified/cgroup.procs") ? "/sys/fs/cgroup/unified" : "/sys/fs/cgroup";
        pressureGroup_ = unified / name;
        fs::create_directory(pressureGroup_);
        procs_.push_back(pressureGroup_ / "cgroup.procs");
        // This file lists the controllers handed down to child groups. Without memory in it, the
        // new group has no memory.max to write.
        if (readText(unified / "cgroup.subtree_control").find("memory") != std::string::npos) {
            writeText(pressureGroup_ / "memory.max", std::to_string(limit));
            if (fs::exists(pressureGroup_ / "memory.swap.max")) writeText(pressureGroup_ / "memory.swap.max", "0");
        } else {
            // relative_path() drops the leading slash; appending an absolute path would replace
            // /sys/fs/cgroup/memory altogether.
            memoryGroup_ = fs::path("/sys/fs/cgroup/memory") / fs::path(ownGroup(":memory:")).relative_path() / name;
            fs::create_directory(memoryGroup_);
            writeText(memoryGroup_ / "memory.limit_in_bytes", std::to_string(limit));
            procs_.push_back(memoryGroup_ / "cgroup.procs");
        }
    }
    // The reader has to be gone first, because the kernel refuses to remove a group that still has
    // a process in it. Errors of the removals are dropped, as a destructor must not throw.
    ~SmallMemoryGroup() {
        stop();
        std::error_code ignored;
        if (!memoryGroup_.empty()) fs::remove(memoryGroup_, ignored);
        fs::remove(pressureGroup_, ignored);
        fs::remove(file_, ignored);
    }

    fs::path pressureFile() const { return pressureGroup_ / "memory.pressure"; }

    // Joins the group and reads a file twice its size page by page for `seconds`: each pass
    // evicts what the next one needs.
    void thrash(int seconds) {
        file_ = fs::path("/var/tmp") / ("quillora-pressure-" + std::to_string(getpid()));
        std::ofstream(file_).close();
        fs::resize_file(file_, 2 * limit);
        std::string join;
        // $$ is the shell's own pid, so the shell moves itself into each group, and the exec below
        // keeps that pid: Python starts inside the limit, and reader_ names Python itself. The &&
        // makes a failed join end the command, so that nothing thrashes outside the group.
        for (const auto& procs : procs_) join += "echo $$ > '" + procs.string() + "' && ";
        std::string reader = "import mmap, os, time\n"
                             "f = os.open('" + file_.string() + "', os.O_RDONLY)\n"
                             "m = mmap.mmap(f, 0, prot=mmap.PROT_READ)\n"
                             "end = time.time() + " + std::to_string(seconds) + "\n"
                             "while time.time() < end:\n"
                             "    for offset in range(0, len(m), 4096): m[offset]\n";
        // The script arrives as $0, the first argument after the command text, so its quotes and
        // line breaks need no escaping for the shell.
        std::string command = join + "exec /usr/bin/python3 -c \"$0\"";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), reader.c_str(), nullptr};
        g_autoptr(GError) error = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would detach the child, and the waitpid in stop()
        // could not wait for it.
        if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                           &reader_, &error))
            throw std::runtime_error(error->message);
    }

    // May be called repeatedly: the test stops the reader itself and the destructor does so again.
    // waitpid returns only once the process has ended, and resetting reader_ keeps a later call
    // from signalling a pid that may have been given to another process.
    void stop() {
        if (reader_ <= 0) return;
        kill(reader_, SIGKILL);
        waitpid(reader_, nullptr, 0);
        reader_ = 0;
    }

    // 48 * 1,048,576 = 50,331,648 bytes; the file that thrash() reads is 96 MiB.
    static constexpr long limit = 48L << 20;

private:
    fs::path pressureGroup_;
    fs::path memoryGroup_;
    std::vector<fs::path> procs_;
    fs::path file_;
    GPid reader_ = 0;
};

TEST(MemoryPressureMonitor, RealStallsWakeItAndAReliefLeavesTheTriggerUnpolledForTheQuietTime) {
    for (double quietSeconds : {4.0, 0.0}) {
        SCOPED_TRACE(quietSeconds);
        SmallMemoryGroup group;
        int reliefs = 0;
        MemoryPressureMonitor monitor([&] { ++reliefs; },
                                      {.pressureFiles = {"/nonexistent/memory.pressure", group.pressureFile()},
                                       .quietSeconds = quietSeconds});
        ASSERT_EQ(monitor.source(), Source::stallTrigger);
        EXPECT_EQ(monitor.watchedFile(), group.pressureFile());

        // A group without pressure never wakes it (a window is two seconds).
        testing::runMainLoopFor(2500ms);
        EXPECT_EQ(monitor.reports(), 0);

        group.thrash(20);
        ASSERT_TRUE(testing::runMainLoopUntil([&] { return monitor.reports() >= 1; }, 30s))
            << "the kernel reported no stall of a thrashing group";
        EXPECT_EQ(reliefs, 1);
        if (quietSeconds > 0) {
            // The group thrashes on, a window every two seconds, and nothing wakes the process.
            testing::runMainLoopFor(3000ms);
            EXPECT_EQ(monitor.reports(), 1);
            // Once the quiet time is over, the stall that waited in the trigger gives the next relief.
            EXPECT_TRUE(testing::runMainLoopUntil([&] { return monitor.reports() >= 2; }, 10s));
            EXPECT_EQ(reliefs, 2);
        } else {
            ASSERT_TRUE(testing::runMainLoopUntil([&] { return monitor.reports() >= 2; }, 30s));
            EXPECT_EQ(reliefs, monitor.reports());
        }
        group.stop();
    }
}

TEST(MemoryPressureMonitor, WithoutATriggerItFollowsGlibsMonitorAboveItsLowestLevel) {
    // One file is missing; the other exists but takes no pressure trigger. Both must lead to the
    // same fallback.
    for (const char* file : {"/nonexistent/memory.pressure", "/proc/version"}) {
        int reliefs = 0;
        MemoryPressureMonitor monitor([&] { ++reliefs; }, {.pressureFiles = {file}, .quietSeconds = 120});
        ASSERT_EQ(monitor.source(), Source::glibMonitor) << file;

        // This is the default monitor shared by the whole process, so a signal emitted on it by
        // hand reaches the handler of the monitor under test.
        g_autoptr(GMemoryMonitor) glib = g_memory_monitor_dup_default();
        g_signal_emit_by_name(glib, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
        EXPECT_EQ(reliefs, 0) << "the lowest level only says that reclaim begins";
        g_signal_emit_by_name(glib, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_MEDIUM);
        g_signal_emit_by_name(glib, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL);
        EXPECT_EQ(reliefs, 1) << "a burst gives one relief";
        // Three signals, two reports, one relief: the low level is not even counted.
        EXPECT_EQ(monitor.reports(), 2);
    }
}

} // namespace
} // namespace quillora
