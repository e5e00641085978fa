#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>
#include "platform/ProcessWaiters.h"

namespace quillora {

// A process id (the same type as the system's ProcessId).
using ProcessId = std::int32_t;

// This process's id.
ProcessId ownProcessId();

// The executable a command name stands for, searched along $PATH; none when there is none.
std::optional<std::filesystem::path> programInPath(const std::string& name);

// Environment as "NAME=value" entries.
using Environment = std::vector<std::string>;
Environment currentEnvironment();
Environment withVariable(Environment environment, const std::string& name, const std::string& value);

// A wait status in words: "exited with status 3", "was ended by signal 9 (Killed)".
std::string describeWaitStatus(int status);

struct TaskOptions {
    std::filesystem::path executable;
    std::vector<std::string> arguments;               // not including argv[0]
    std::optional<Environment> environment;           // none: inherit
    bool discardOutput = true;                        // stdout and stderr to /dev/null
    // Stdout to /dev/null, stderr kept in memory, its last errorTailBytes only (see errorTail()).
    bool keepErrorTail = false;
    bool newSession = false;                          // setsid in the child
    // The child gets SIGTERM when this process ends, however it ends (also when killed). The kernel
    // ties this to the launching thread, so such a task must be launched from the main thread.
    bool endsWithParent = false;
};

// How long Task::run lets a tool run, and who may end it early.
struct TaskLimits {
    std::optional<double> deadline{};   // seconds
    std::stop_token stop{};
};

// A child process. Launch is posix_spawn with a clean signal state and no inherited descriptors but
// the three streams; terminate() signals through a pidfd, so a reused process id is never hit.
class Task : public std::enable_shared_from_this<Task> {
public:
    ~Task();
    // Throws PlatformError when the process cannot be started. The handler runs once on a thread
    // of `waiters` (never the main thread) with the wait status after the process ends.
    static std::shared_ptr<Task> launch(const TaskOptions& options,
                                        std::function<void(int status)> onTermination = {},
                                        ProcessWaiters& waiters = ProcessWaiters::shared());

    // What keepErrorTail keeps: the end of the standard error, complete once the handler runs.
    static constexpr std::size_t errorTailBytes = 4096;
    std::string errorTail() const;

    ProcessId processIdentifier() const { return pid_; }
    bool isRunning() const;
    void terminate();                 // SIGTERM, only while the process runs
    // Wait status. Never returns once the task's waiters have been stopped before the end.
    int waitUntilExit();

    // Runs a tool to its end with stdout and stderr into one pipe, reading before waiting. At the
    // deadline, or when `stop` asks, the tool and every process it started are killed at once.
    // Throws PlatformError when the tool cannot be started.
    struct Result {
        int status = 0;               // exit code; -1 when killed by a signal
        std::string output;
        bool timedOut = false;        // killed at the deadline
        bool stopped = false;         // killed because `stop` asked
    };
    static Result run(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                      const TaskLimits& limits = {});

private:
    Task() = default;
    struct State;
    std::shared_ptr<State> state_;
    ProcessId pid_ = -1;
};

} // namespace quillora
