#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "support/Eventually.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"
#include "platform/PlatformError.h"
#include "platform/ProcessWaiters.h"
#include "platform/Task.h"

namespace quillora {
namespace {

using test::readFile;
using test::eventually;
using test::TemporaryFolder;

std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // A part counts only when a NUL ends it, so "a", NUL, NUL gives "a" and "", and text behind
    // the last NUL is dropped.
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

// The process has replaced its shell with sleep, so what we read from /proc is what exec gave it.
bool isSleeping(pid_t pid) {
    // The link cannot be read once the process is gone. The error code turns that into false
    // instead of an exception, so a poll around this call simply goes on.
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe.filename() == "sleep";
}

std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon belongs to the match, so a field whose name merely begins with the wanted one
        // is passed over.
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            return value.substr(value.find_first_not_of(" \t"));
        }
    }
    // Reached when the process or the field does not exist. signalSet hands the empty string to
    // std::stoull, which throws, so a vanished child cannot pass for one with an empty signal set.
    return {};
}

// Signals 32 and 33 are glibc's own (thread cancellation, set-id broadcast); posix_spawn gives them
// SIG_IGN on purpose and every glibc program installs its handlers for them when it needs them.
std::uint64_t signalSet(pid_t pid, const std::string& name) {
    // Signal n is bit n - 1 in these masks, so signals 32 and 33 are bits 31 and 32.
    const std::uint64_t glibcReserved = (1ull << 31) | (1ull << 32);
    return std::stoull(statusField(pid, name), nullptr, 16) & ~glibcReserved;
}

TEST(Task, PassesArgumentsByteForByteAndOnlyTheGivenEnvironment) {
    TemporaryFolder folder;
    auto out = folder / "out";
    // A for loop without a list walks through the script's arguments. Each is written with a NUL
    // behind it, the one byte an argument cannot contain, so blanks, line breaks and the empty
    // argument stay distinguishable.
    auto script = folder.script("args.sh", "for a; do printf '%s\\0' \"$a\"; done > \"$OUT\"\n"
                                           "printf '%s\\0' \"$QX\" \"${PARENT_ONLY-unset}\" >> \"$OUT\"");
    // Set here but left out of the environment given to launch. The script prints "unset" in its
    // place unless the parent's environment leaks through.
    setenv("PARENT_ONLY", "leaked", 1);
    // Blanks, quotes, $HOME and * would be split, unquoted or expanded if the arguments passed
    // through a shell on their way to the script.
    const std::vector<std::string> arguments = {"plain", "with blank", "", "'quoted\"", "$HOME", "*", "new\nline",
                                                "Bef\xC3\xBCnd", "--gui"};
    auto task = Task::launch({.executable = script,
                              .arguments = arguments,
                              .environment = Environment{"OUT=" + out.string(), "QX=value with blank"}});
    // Once the script has exited its output is complete, so the file can be read without polling.
    EXPECT_TRUE(WIFEXITED(task->waitUntilExit()));
    unsetenv("PARENT_ONLY");

    std::vector<std::string> expected = arguments;
    expected.push_back("value with blank");
    expected.push_back("unset");
    EXPECT_EQ(splitNul(readFile(out)), expected);
}

TEST(Task, InheritsTheEnvironmentWhenNoneIsGiven) {
    TemporaryFolder folder;
    auto out = folder / "out";
    auto script = folder.script("env.sh", "printf '%s' \"$INHERITED\" > " + out.string());
    setenv("INHERITED", "from parent", 1);
    Task::launch({.executable = script})->waitUntilExit();
    unsetenv("INHERITED");
    EXPECT_EQ(readFile(out), "from parent");
}

TEST(Task, WithVariableReplacesOrAdds) {
    // AB begins with A and ends in B, so comparing anything less than the whole name would hit the
    // wrong entry.
    Environment environment{"A=1", "AB=2"};
    EXPECT_EQ(withVariable(environment, "A", "3"), (Environment{"A=3", "AB=2"}));
    EXPECT_EQ(withVariable(environment, "B", "4"), (Environment{"A=1", "AB=2", "B=4"}));
}

TEST(Task, OutputGoesToNullOnlyWhenDiscarded) {
    TemporaryFolder folder;
    // $$ stays the pid of the script's shell inside $( ), so the links describe the shell's own
    // streams and not the pipe of the substitution. Both are read before the result goes to the
    // file named by $1, and the redirection applies to that printf alone.
    auto script = folder.script("fds.sh", "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                                          "printf '%s\\n%s\\n' \"$out\" \"$err\" > \"$1\"");
    Task::launch({.executable = script, .arguments = {(folder / "discarded").string()}})->waitUntilExit();
    EXPECT_EQ(readFile(folder / "discarded"), "/dev/null\n/dev/null\n");

    Task::launch({.executable = script, .arguments = {(folder / "kept").string()}, .discardOutput = false})
        ->waitUntilExit();
    // An undiscarded stream must lead to the same place as the stream of this process, whether
    // that is a terminal, a pipe or a file.
    std::error_code error;
    std::string ours = std::filesystem::read_symlink("/proc/self/fd/1", error).string();
    std::string oursErr = std::filesystem::read_symlink("/proc/self/fd/2", error).string();
    EXPECT_EQ(readFile(folder / "kept"), ours + "\n" + oursErr + "\n");
}

TEST(Task, ChildGetsOnlyTheThreeStreams) {
    TemporaryFolder folder;
    // Descriptors the application holds without close-on-exec must not reach the child.
    int leaky = open("/dev/null", O_RDONLY);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Both ways of starting a child: spawned, and forked to end with this process.
    for (bool endsWithParent : {false, true}) {
        SCOPED_TRACE(endsWithParent ? "ends with parent" : "spawned");
        auto task = Task::launch(
            {.executable = folder.script("sleep.sh", "exec sleep 30"), .endsWithParent = endsWithParent});
        // Before exec the child may still hold descriptors that are marked to close there, so the
        // listing is meaningful only after it.
        ASSERT_TRUE(eventually([&] { return isSleeping(task->processIdentifier()); }));

        // A folder that cannot be opened gives an empty set, which differs from the three streams
        // and so cannot pass for success.
        auto descriptors = [&] {
            std::set<std::string> found;
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(
                     "/proc/" + std::to_string(task->processIdentifier()) + "/fd", error))
                found.insert(entry.path().filename().string());
            return found;
        };
        // sleep may hold a locale file open for a moment while it starts; a leaked descriptor never goes.
        const std::set<std::string> streams{"0", "1", "2"};
        EXPECT_TRUE(eventually([&] { return descriptors() == streams; }))
            << ::testing::PrintToString(descriptors());

        // Otherwise the child would go on sleeping for up to 30 seconds after its check.
        task->terminate();
        task->waitUntilExit();
    }
    close(leaky);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(Task, ChildStartsWithDefaultSignalsAndTerminateDeliversSigterm) {
    TemporaryFolder folder;
    // The launching thread blocks SIGTERM and the process ignores SIGINT and SIGHUP.
    sigset_t block;
    // A blocked signal mask and ignored signals survive both fork and exec. A launch that did not
    // reset them would give a child that does not react to SIGTERM, SIGINT or SIGHUP.
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    auto oldInt = signal(SIGINT, SIG_IGN);
    auto oldHup = signal(SIGHUP, SIG_IGN);

    auto spawned = Task::launch({.executable = folder.script("sleep.sh", "exec sleep 30")});
    auto forked = Task::launch({.executable = folder.script("sleep.sh", "exec sleep 30"), .endsWithParent = true});

    // Put back only after both launches, so that both happen under the changed settings, but
    // before the first assertion, since a failed ASSERT returns at once and would leave them
    // changed for later tests.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    signal(SIGINT, oldInt);
    signal(SIGHUP, oldHup);

    for (const auto& task : {spawned, forked}) {
        SCOPED_TRACE(task == forked ? "ends with parent" : "spawned");
        pid_t pid = task->processIdentifier();
        ASSERT_TRUE(eventually([&] { return isSleeping(pid); }));
        EXPECT_EQ(signalSet(pid, "SigBlk"), 0u);
        EXPECT_EQ(signalSet(pid, "SigIgn"), 0u);
        EXPECT_TRUE(task->isRunning());

        task->terminate();
        // The value is the raw status as wait reports it, so it has to be read with the W macros:
        // a child ended by a signal has no exit code.
        int status = task->waitUntilExit();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_FALSE(task->isRunning());
        task->terminate();  // after the end: nothing to signal, nothing happens
    }
}

TEST(Task, TerminationHandlerRunsOnItsOwnThreadWithTheStatus) {
    TemporaryFolder folder;
    // Guards handlerThread and handlerStatus, which the handler writes on another thread; calls is
    // atomic so that the poll needs no lock.
    std::mutex lock;
    std::optional<std::thread::id> handlerThread;
    int handlerStatus = -1;
    std::atomic<int> calls{0};
    auto task = Task::launch({.executable = folder.script("exit.sh", "exit 7")}, [&](int status) {
        std::lock_guard guard(lock);
        handlerThread = std::this_thread::get_id();
        handlerStatus = status;
        ++calls;
    });
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    // calls reaches 1 while the handler still holds the lock, so taking it here waits until the
    // handler is done with it.
    std::lock_guard guard(lock);
    EXPECT_NE(*handlerThread, std::this_thread::get_id());
    ASSERT_TRUE(WIFEXITED(handlerStatus));
    EXPECT_EQ(WEXITSTATUS(handlerStatus), 7);
    // Waiting for a child that has already been reaped returns the recorded status, the same one
    // the handler got.
    EXPECT_EQ(task->waitUntilExit(), handlerStatus);
}

// The end of the standard error is kept, bounded, and complete once the handler runs; the
// standard output goes nowhere. Both ways of launching keep it alike.
TEST(Task, KeepsTheEndOfTheErrorOutputForTheHandler) {
    TemporaryFolder folder;
    std::filesystem::path script = folder.script("noisy.sh",
        "echo 'to the output'\n"
        "i=0; while [ $i -lt 2000 ]; do echo \"line $i\" >&2; i=$((i + 1)); done\n"
        "printf 'last words' >&2\nexit 3\n");
    for (bool endsWithParent : {false, true}) {
        SCOPED_TRACE(endsWithParent ? "ends with parent" : "plain");
        std::mutex lock;
        std::string tail;
        int status = -1;
        std::shared_ptr<Task> task;
        std::atomic<bool> done{false};
        {
            std::lock_guard guard(lock);
            task = Task::launch({.executable = script, .keepErrorTail = true, .endsWithParent = endsWithParent},
                                [&](int ended) {
                                    std::lock_guard held(lock);
                                    status = ended;
                                    tail = task->errorTail();
                                    done = true;
                                });
        }
        ASSERT_TRUE(eventually([&] { return done.load(); }));
        std::lock_guard guard(lock);
        EXPECT_EQ(describeWaitStatus(status), "exited with status 3");
        EXPECT_EQ(tail.size(), Task::errorTailBytes);
        EXPECT_TRUE(tail.ends_with("line 1999\nlast words")) << tail.substr(tail.size() - 40);
        EXPECT_EQ(tail.find("to the output"), std::string::npos);
    }
    EXPECT_EQ(describeWaitStatus(SIGKILL), "was ended by signal 9 (Killed)");
}

TEST(Task, HandlerStillRunsWhenTheTaskObjectIsGone) {
    TemporaryFolder folder;
    std::atomic<bool> ran{false};
    // reset() drops the handle right after the launch. The handler refers to the local ran, so the
    // test has to wait for it before returning.
    Task::launch({.executable = folder.script("exit.sh", "exit 0")}, [&](int) { ran = true; }).reset();
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

// Stopping is for quit and lasts: the stopped waiters' children run on unreaped, their handlers never
// run, and a later launch on them has no waiter; waiters of another owner go on as before.
TEST(Task, StopWaitingJoinsTheWaitersAndLeavesTheChildrenRunning) {
    // Two separate owners: the last argument of launch names the one that waits for the child.
    ProcessWaiters stopped;
    ProcessWaiters other;
    std::atomic<int> stoppedHandled{0};
    std::atomic<bool> otherHandled{false};
    auto first = Task::launch({.executable = "/bin/sleep", .arguments = {"600"}}, [&](int) { ++stoppedHandled; }, stopped);
    auto kept = Task::launch({.executable = "/bin/sleep", .arguments = {"600"}}, [&](int) { otherHandled = true; }, other);
    ASSERT_TRUE(eventually([&] { return isSleeping(first->processIdentifier()) && isSleeping(kept->processIdentifier()); }));

    stopped.stopAll();
    EXPECT_EQ(stopped.waiting(), 0u);
    EXPECT_EQ(other.waiting(), 1u);
    auto later = Task::launch({.executable = "/bin/true"}, [&](int) { ++stoppedHandled; }, stopped);
    // Signal 0 sends nothing and only asks whether the process is there.
    EXPECT_EQ(kill(first->processIdentifier(), 0), 0) << "the child ended with its waiter";

    // Both children of the stopped waiters end; no one reaps them or runs their handlers.
    kill(first->processIdentifier(), SIGKILL);
    for (pid_t pid : {first->processIdentifier(), later->processIdentifier()}) {
        // Without WNOHANG this blocks until the child has ended, and WNOWAIT leaves it unreaped,
        // so that the waitpid calls at the end can still find it.
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    kill(kept->processIdentifier(), SIGTERM);
    // Waiting for this handler also gives a handler of the stopped waiters time to run, if one
    // were left, before the count is checked.
    EXPECT_TRUE(eventually([&] { return otherHandled.load(); }));
    EXPECT_EQ(stoppedHandled.load(), 0);
    EXPECT_TRUE(first->isRunning()) << "a stopped waiter still recorded the end";
    EXPECT_FALSE(kept->isRunning());
    for (pid_t pid : {first->processIdentifier(), later->processIdentifier()}) {
        int status = 0;
        // Getting the pid back means the ended child was still there to be collected; if another
        // thread had reaped it, waitpid would return -1. The call also clears away the two
        // zombies.
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), pid) << "someone else reaped the child";
    }
}

// Whether the process has ended (a zombie waiting for its new parent counts as ended).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // No file means the process has ended and been reaped already.
    if (text.empty()) return true;
    // The command name stands in parentheses and may itself hold blanks or parentheses, so the
    // search starts from the last one. A blank follows it, then the state letter: in "12 (a) b) Z
    // 1" the letter is Z.
    char state = text[text.rfind(')') + 2];
    return state == 'Z' || state == 'X';
}

// The parent here is a child process of the test that is killed outright: no handler of its own runs,
// yet the child it started ends with it.
TEST(Task, ChildThatEndsWithParentEndsWhenItsParentIsKilled) {
    // The threadsafe style runs the test program anew for the death test instead of continuing in
    // a bare fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto task = Task::launch({.executable = "/bin/sleep", .arguments = {"600"}, .endsWithParent = true});
            std::ofstream(std::filesystem::temp_directory_path() /
                          ("quillora-orphan-" + std::to_string(getppid()))) << task->processIdentifier();
            kill(getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The killed process named the file after its parent's pid, and that parent is this process,
    // so both sides arrive at the same name without sharing memory.
    std::filesystem::path record = std::filesystem::temp_directory_path() / ("quillora-orphan-" + std::to_string(getpid()));
    pid_t child = std::stoi(readFile(record));
    std::filesystem::remove(record);
    EXPECT_TRUE(eventually([&] { return ended(child); })) << "the child outlived its parent";
    // Only a failed test gets here with a live child, which would otherwise sleep on for ten
    // minutes.
    if (!ended(child)) kill(child, SIGKILL);
}

// The kernel signals the child when the launching thread ends, so only the main thread may launch.
TEST(Task, ChildThatEndsWithParentIsOnlyLaunchedFromTheMainThread) {
    bool refused = false;
    std::thread other([&] {
        // An exception that left the thread function would end the whole process, so the expected
        // one is caught here and turned into a flag. The join orders the write before the read,
        // and a plain bool is enough.
        try {
            Task::launch({.executable = "/bin/true", .endsWithParent = true});
        } catch (const PlatformError&) {
            refused = true;
        }
    });
    other.join();
    EXPECT_TRUE(refused);
}

TEST(Task, NewSessionMakesTheChildASessionLeader) {
    TemporaryFolder folder;
    auto script = folder.script("sid.sh", "cat /proc/$$/stat > \"$1\"");
    auto sessionOf = [&](bool newSession) {
        auto out = folder / (newSession ? "new" : "same");
        Task::launch({.executable = script, .arguments = {out.string()}, .newSession = newSession})->waitUntilExit();
        std::string stat = readFile(out);
        // As in ended(), reading starts behind the last parenthesis, since the command name may
        // hold blanks. State, parent, group and session follow in this order.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state;
        long parent = 0, group = 0, session = 0;
        fields >> state >> parent >> group >> session;
        // stol stops at the first character that is not a digit, and the pid is the first field.
        long pid = std::stol(stat);
        return std::make_pair(pid, session);
    };
    auto [pid, session] = sessionOf(true);
    // A session has the pid of its leader as its id, so equality proves that the child leads one
    // of its own.
    EXPECT_EQ(session, pid);
    auto [samePid, sameSession] = sessionOf(false);
    EXPECT_EQ(sameSession, getsid(0));
    EXPECT_NE(sameSession, samePid);
}

TEST(Task, LaunchOfWhatCannotRunThrows) {
    TemporaryFolder folder;
    auto notExecutable = folder.write("plain.sh", "#!/bin/sh\nexit 0\n", 0644);
    // Three different reasons to fail: no such file, a file without execute permission, and a
    // folder.
    for (const auto& path : {folder / "missing", notExecutable, folder.path()}) {
        for (bool endsWithParent : {false, true}) try {
            Task::launch({.executable = path, .endsWithParent = endsWithParent});
            ADD_FAILURE() << "no error for " << path << (endsWithParent ? " (ends with parent)" : "");
        } catch (const PlatformError& error) {
            // Both ways of starting have to report the failure in the parent, with the path in the
            // message.
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

TEST(Task, RunCollectsBothStreamsAndTheExitCode) {
    TemporaryFolder folder;
    struct Case {
        const char* body;
        int status;
        const char* output;
    };
    // A status of -1 stands for a tool ended by a signal. The output holds both streams in the
    // order they were written, as the first case shows.
    const Case cases[] = {
        {"echo out; echo err >&2; echo \"$1\"; exit 3", 3, "out\nerr\narg one\n"},
        {"printf ''", 0, ""},
        {"echo before; kill -TERM $$", -1, "before\n"},
        // Input is empty, so a tool that reads it does not wait.
        {"cat; echo done", 0, "done\n"},
    };
    int index = 0;
    for (const Case& item : cases) {
        auto tool = folder.script("tool" + std::to_string(index++) + ".sh", item.body);
        Task::Result result = Task::run(tool, {"arg one"});
        EXPECT_EQ(result.status, item.status) << item.body;
        EXPECT_EQ(result.output, item.output) << item.body;
    }
}

TEST(Task, RunReadsOutputLargerThanAPipe) {
    TemporaryFolder folder;
    // A million bytes are far more than a pipe holds by default on Linux. The tool blocks in its
    // write until someone reads, so a run that first waited for the exit would hang. The expected
    // size is 1000000 plus the four bytes of "end" and its line break.
    auto tool = folder.script("big.sh", "head -c 1000000 /dev/zero; echo end >&2");
    Task::Result result = Task::run(tool, {});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.output.size(), 1000004u);
    EXPECT_EQ(result.output.substr(1000000), "end\n");
}

TEST(Task, RunOfMissingToolThrows) {
    EXPECT_THROW(Task::run("/nonexistent/tool", {}), PlatformError);
}

} // namespace
} // namespace quillora
