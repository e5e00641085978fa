#include "platform/Task.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include "platform/PlatformError.h"
#include "platform/linux/FileDescriptor.h"

extern char** environ;

namespace quillora {

ProcessId ownProcessId() { return getpid(); }

static_assert(std::is_same_v<ProcessId, pid_t>);

namespace {

// Frees the spawn attributes and file actions on every path out of a launch.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child starts with no blocked signal and every disposition at its default, whatever the
    // application blocks or ignores (an ignored SIGTERM would otherwise make a server unstoppable).
    void cleanSignals(bool newSession) {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (newSession) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes, flags);
    }
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
            const std::optional<Environment>& environment, SpawnSetup& setup) {
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<std::string> envCopy = environment.value_or(Environment{});
    std::vector<char*> envPointers = pointers(envCopy);
    char** envp = environment ? envPointers.data() : environ;

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the executable is a path and never looked up in PATH.
    int error = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argvPointers.data(), envp);
    if (error != 0)
        throw PlatformError("Cannot start \"" + executable.string() + "\": " + std::strerror(error));
    return pid;
}

// posix_spawn cannot ask for a parent-death signal, so this child is forked (without the libraries'
// fork handlers, which are not meant for a child that only execs). Between fork and exec the child
// makes only async-signal-safe calls, as the parent has other threads; a failed exec is reported
// through a close-on-exec pipe, as posix_spawn reports it.
pid_t spawnEndingWithParent(const TaskOptions& options, int errorWrite) {
    if (gettid() != getpid())
        throw PlatformError("Cannot start \"" + options.executable.string() + "\" to end with this process: " +
                            "only the main thread lives as long as the process");
    std::vector<std::string> argv{options.executable.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<std::string> envCopy = options.environment.value_or(Environment{});
    std::vector<char*> envPointers = pointers(envCopy);
    char** envp = options.environment ? envPointers.data() : environ;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw PlatformError(std::string("Cannot create a pipe: ") + std::strerror(errno));
    FileDescriptor readEnd(report[0]);
    FileDescriptor writeEnd(report[1]);
    const pid_t parent = getpid();

    // No handler of the application may run in the child before exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = _Fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the line above took effect.
        if (getppid() != parent) _exit(127);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
        if (options.newSession) setsid();
        if (options.discardOutput || errorWrite >= 0) {
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
        }
        if (errorWrite >= 0) dup2(errorWrite, STDERR_FILENO);
        int keep = writeEnd.get();
        // Everything but the three streams and the report pipe (closed by the exec) goes.
        if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
        close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argvPointers[0], argvPointers.data(), envp);
        int error = errno;
        (void)!write(keep, &error, sizeof error);
        _exit(127);
    }
    int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throw PlatformError("Cannot start \"" + options.executable.string() + "\": " + std::strerror(forkError));
    writeEnd.reset();
    int execError = 0;
    ssize_t count = 0;
    while ((count = read(readEnd.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {}
    if (count == static_cast<ssize_t>(sizeof execError)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw PlatformError("Cannot start \"" + options.executable.string() + "\": " + std::strerror(execError));
    }
    return pid;
}

int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// True once the child has ended (it is not reaped here); false when `stop` asked the wait to end.
// `readErrors`, when given, reads the child's error pipe whenever it holds something and returns
// false once it has closed.
bool waitUntilEnded(pid_t pid, int pidfd, std::stop_token stop, std::function<bool()> readErrors,
                    int errorPipe = -1) {
    FileDescriptor wakeHolder(eventfd(0, EFD_CLOEXEC));
    const int wake = wakeHolder.get();
    std::stop_callback onStop(stop, [wake] {
        std::uint64_t one = 1;
        if (wake >= 0) (void)!write(wake, &one, sizeof one);
    });
    bool ended = false;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid) {
            ended = true;
            break;
        }
        if (stop.stop_requested()) break;
        pollfd watched[3] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}, {errorPipe, POLLIN, 0}};
        // Without a pidfd (an old kernel) the child's end is only seen by asking again.
        int timeout = pidfd >= 0 && wake >= 0 ? -1 : 100;
        poll(watched, errorPipe >= 0 ? 3 : 2, timeout);
        if (errorPipe >= 0 && watched[2].revents != 0 && !readErrors()) errorPipe = -1;
    }
    return ended;
}

} // namespace

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return "was ended by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
    }
    return "ended with wait status " + std::to_string(status);
}

Environment currentEnvironment() {
    Environment result;
    for (char** entry = environ; entry && *entry; ++entry) result.emplace_back(*entry);
    return result;
}

Environment withVariable(Environment environment, const std::string& name, const std::string& value) {
    std::string prefix = name + "=";
    std::string entry = prefix + value;
    for (std::string& existing : environment) {
        if (existing.rfind(prefix, 0) == 0) {
            existing = entry;
            return environment;
        }
    }
    environment.push_back(std::move(entry));
    return environment;
}

struct Task::State {
    pid_t pid = -1;
    FileDescriptor pidfd;
    std::mutex lock;
    std::condition_variable ended;
    bool exited = false;
    int status = 0;
    FileDescriptor errorPipe;     // read end of the child's stderr, with keepErrorTail
    std::string errorTail;        // under `lock`

    // Reads what the pipe holds now, keeping the last errorTailBytes. False once it has closed.
    bool readErrors() {
        char buffer[4096];
        for (;;) {
            ssize_t count = read(errorPipe.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return count < 0 && errno == EAGAIN;
            std::lock_guard guard(lock);
            errorTail.append(buffer, static_cast<std::size_t>(count));
            if (errorTail.size() > Task::errorTailBytes) errorTail.erase(0, errorTail.size() - Task::errorTailBytes);
        }
    }

    // The only reaper of this child. It first waits without reaping, so that terminate(), which
    // checks `exited` under the lock, can never signal a process that reused the id. Stopped at
    // quit, it leaves the child running and unreaped and calls no handler.
    void waitForExit(std::function<void(int)> onTermination, std::stop_token stop) {
        if (!waitUntilEnded(pid, pidfd.get(), std::move(stop), [this] { return readErrors(); }, errorPipe.get()))
            return;
        // What the child wrote last is in the pipe still.
        if (errorPipe.valid()) readErrors();
        int result = 0;
        {
            std::lock_guard guard(lock);
            while (waitpid(pid, &result, 0) < 0 && errno == EINTR) {}
            status = result;
            exited = true;
        }
        ended.notify_all();
        if (onTermination) onTermination(result);
    }
};

Task::~Task() = default;

std::shared_ptr<Task> Task::launch(const TaskOptions& options, std::function<void(int status)> onTermination,
                                   ProcessWaiters& waiters) {
    // The child's end of the error pipe goes with the spawn; ours is read by the waiter.
    FileDescriptor errorRead;
    FileDescriptor errorWrite;
    if (options.keepErrorTail) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw PlatformError(std::string("Cannot create a pipe: ") + std::strerror(errno));
        errorRead.reset(ends[0]);
        errorWrite.reset(ends[1]);
        fcntl(errorRead.get(), F_SETFL, O_NONBLOCK);
    }
    pid_t pid = -1;
    if (options.endsWithParent) {
        pid = spawnEndingWithParent(options, errorWrite.get());
    } else {
        SpawnSetup setup;
        setup.cleanSignals(options.newSession);
        if (options.discardOutput || errorWrite.valid()) {
            posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
        }
        if (errorWrite.valid()) posix_spawn_file_actions_adddup2(&setup.actions, errorWrite.get(), STDERR_FILENO);
        // Nothing of the application's (sockets, the display connection, pipes) leaks into the child.
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
        pid = spawn(options.executable, options.arguments, options.environment, setup);
    }

    errorWrite.reset();
    auto state = std::make_shared<State>();
    state->pid = pid;
    state->errorPipe = std::move(errorRead);
    state->pidfd.reset(pidfdOpen(pid));  // -1 on kernels without pidfds: terminate() falls back to kill()

    std::shared_ptr<Task> task(new Task());
    task->state_ = state;
    task->pid_ = pid;
    waiters.start([state, handler = std::move(onTermination)](std::stop_token stop) mutable {
        state->waitForExit(std::move(handler), std::move(stop));
    });
    return task;
}

std::string Task::errorTail() const {
    std::lock_guard guard(state_->lock);
    return state_->errorTail;
}

bool Task::isRunning() const {
    std::lock_guard guard(state_->lock);
    return !state_->exited;
}

void Task::terminate() {
    std::lock_guard guard(state_->lock);
    if (state_->exited) return;
    if (state_->pidfd.valid()) {
        pidfdSendSignal(state_->pidfd.get(), SIGTERM);
    } else {
        kill(state_->pid, SIGTERM);
    }
}

int Task::waitUntilExit() {
    std::unique_lock guard(state_->lock);
    state_->ended.wait(guard, [&] { return state_->exited; });
    return state_->status;
}

Task::Result Task::run(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                       const TaskLimits& limits) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw PlatformError(std::string("Cannot create a pipe: ") + std::strerror(errno));
    FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);

    SpawnSetup setup;
    setup.cleanSignals(false);
    // A group of its own: at the deadline the tool goes together with whatever it started, which
    // would otherwise hold the pipe open.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    short flags = 0;
    posix_spawnattr_getflags(&setup.attributes, &flags);
    posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    // A tool that reads its input must not wait for a terminal.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t pid = spawn(tool, arguments, std::nullopt, setup);
    // Only the child may hold the writing end now, or the read below would never see the end.
    writeEnd.reset();

    // Wakes the poll below when a stop is asked for.
    FileDescriptor wakeHolder(eventfd(0, EFD_CLOEXEC));
    const int wake = wakeHolder.get();
    std::stop_callback onStop(limits.stop, [wake] {
        std::uint64_t one = 1;
        if (wake >= 0) (void)!write(wake, &one, sizeof one);
    });
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> end;
    if (limits.deadline)
        end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limits.deadline));

    Result result;
    char buffer[65536];
    while (true) {
        if (limits.stop.stop_requested()) {
            result.stopped = true;
            break;
        }
        int timeout = -1;
        if (end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now()).count();
            if (left <= 0) {
                result.timedOut = true;
                break;
            }
            timeout = static_cast<int>(std::min<long long>(left, 1000));
        }
        // Without the wake-up descriptor a stop is only seen by looking again.
        if (wake < 0 && (timeout < 0 || timeout > 100)) timeout = 100;
        pollfd watched[2] = {{readEnd.get(), POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(watched, wake >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) break;
        if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t count = read(readEnd.get(), buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        result.output.append(buffer, static_cast<size_t>(count));
    }
    readEnd.reset();

    // A tool that closed its output may still run: the same limits hold for its end.
    int status = 0;
    while (!result.timedOut && !result.stopped) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (limits.stop.stop_requested()) result.stopped = true;
        else if (end && Clock::now() >= *end) result.timedOut = true;
        else {
            pollfd watched{wake, POLLIN, 0};
            poll(&watched, wake >= 0 ? 1 : 0, 20);
        }
    }
    if (result.timedOut || result.stopped) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    result.status = WIFEXITED(status) && !result.timedOut && !result.stopped ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace quillora
