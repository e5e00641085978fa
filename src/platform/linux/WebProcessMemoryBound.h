#pragma once
#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>
#include "platform/MemoryCheckPace.h"

namespace quillora {

// Ends a web process of ours whose resident memory passes a bound, long before the machine runs
// out. The engine's own limit does not run in the web processes while its memory monitor is
// switched off for this process (see stopHostMemoryPolling), and an address-space limit cannot
// tell a runaway page from the engine's large reservations. The view whose process ended
// hears it as a crash and deals with it as with any other.
class WebProcessMemoryBound {
public:
    // The bound: QUILLORA_WEB_PROCESS_MEMORY_MIB if given, else an eighth of the machine's memory,
    // at most 2 GiB. Looked at every two seconds while a process grows, a page that grows by 2 GB/s
    // is stopped within 4 GB past it; while all stay as they were the looks grow rarer, up to one
    // in two minutes (each look wakes the application once); memory pressure brings a look at once,
    // and a new process the shortest pace.
    static std::uint64_t defaultBytes();

    explicit WebProcessMemoryBound(std::uint64_t bytes, MemoryCheckPace::Limits pace = {});
    ~WebProcessMemoryBound();
    WebProcessMemoryBound(const WebProcessMemoryBound&) = delete;
    WebProcessMemoryBound& operator=(const WebProcessMemoryBound&) = delete;

    // Checks every web process now and sets the next look by the pace; the timer calls it too.
    void check();
    // Memory is short: look now.
    void lookNow();
    std::uint64_t bytes() const { return bytes_; }

    // The web processes among `root`'s descendants (through the sandbox's own processes).
    static std::vector<pid_t> webProcessesBelow(pid_t root, const std::filesystem::path& proc = "/proc");
    // A process's resident memory in bytes; 0 when it cannot be read.
    static std::uint64_t residentBytes(pid_t pid, const std::filesystem::path& proc = "/proc");

private:
    void scheduleNext(double seconds);

    std::uint64_t bytes_;
    MemoryCheckPace pace_;
    unsigned timer_ = 0;
    std::map<pid_t, std::uint64_t> lastResident_;
    // The engine starts its processes from the main thread: while that thread's children stay the
    // same, so do the web processes below them, and a check reads only their memory.
    std::vector<pid_t> children_;
    std::vector<pid_t> webProcesses_;
};

} // namespace quillora
