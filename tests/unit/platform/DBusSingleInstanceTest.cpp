#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <gio/gio.h>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>
#include "MainLoop.h"
#include "support/Eventually.h"
#include "platform/Task.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/GlibMainQueue.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using testing::runMainLoopFor;
using testing::runMainLoopUntil;

// Every test talks to a session bus of its own, started here and stopped at the end.
class DBusSingleInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Task::Result started = Task::run("/usr/bin/dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
        ASSERT_EQ(started.status, 0) << started.output;
        std::istringstream lines(started.output);
        std::string address;
        std::getline(lines, address);
        lines >> daemonPid;
        ASSERT_GT(daemonPid, 0) << started.output;
        previousAddress = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        queue = new GlibMainQueue();
        MainQueue::install(queue);
    }
    static void TearDownTestSuite() {
        if (daemonPid > 0) kill(daemonPid, SIGTERM);
        if (previousAddress.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress.c_str(), 1);
    }
    void TearDown() override { runMainLoopFor(20ms); }

    // A name of its own per test, so one test's departing owner never meets the next test.
    std::string identifier() const {
        return std::string("de.orvik.quillora.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    static inline pid_t daemonPid = -1;
    static inline std::string previousAddress;
    static inline GlibMainQueue* queue = nullptr;
};

// Calls into this process's own object must come from another thread: the main thread serves them.
template <typename Call>
auto fromAnotherThread(Call call) {
    std::optional<decltype(call())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = call();
        done = true;
    });
    runMainLoopUntil([&] { return done.load(); });
    worker.join();
    return *result;
}

TEST_F(DBusSingleInstanceTest, SecondClaimFailsUntilTheFirstCopyIsGone) {
    auto first = std::make_unique<DBusSingleInstance>();
    EXPECT_TRUE(first->claim(identifier(), {}, {}));
    DBusSingleInstance second;
    EXPECT_FALSE(second.claim(identifier(), {}, {}));
    first.reset();
    EXPECT_TRUE(eventually([&] { return second.claim(identifier(), {}, {}); }));
}

TEST_F(DBusSingleInstanceTest, SimultaneousClaimsLeaveExactlyOneOwner) {
    for (int round = 0; round < 5; ++round) {
        const int copies = 8;
        std::vector<std::unique_ptr<DBusSingleInstance>> instances;
        for (int i = 0; i < copies; ++i) instances.push_back(std::make_unique<DBusSingleInstance>());
        std::atomic<int> winners{0};
        std::latch start(copies);
        std::vector<std::thread> threads;
        std::string name = identifier() + std::to_string(round);
        for (int i = 0; i < copies; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                if (instances[i]->claim(name, {}, {})) ++winners;
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(winners.load(), 1) << "round " << round;
    }
}

TEST_F(DBusSingleInstanceTest, OpenNoteReachesTheRunningCopyOnTheMainThread) {
    std::atomic<int> notes{0};
    std::thread::id handlerThread;
    DBusSingleInstance running;
    ASSERT_TRUE(running.claim(identifier(), [&] {
        handlerThread = std::this_thread::get_id();
        ++notes;
    }, {}));

    setenv("DESKTOP_STARTUP_ID", "launch-42_TIME1234", 1);
    fromAnotherThread([&] {
        DBusSingleInstance().postOpenNote(identifier());
        return true;
    });
    unsetenv("DESKTOP_STARTUP_ID");

    ASSERT_TRUE(runMainLoopUntil([&] { return notes == 1; }));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_EQ(running.lastStartupId(), "launch-42_TIME1234");
}

TEST_F(DBusSingleInstanceTest, OpenDeliversFileUrlsOnly) {
    std::vector<Url> received;
    DBusSingleInstance running;
    ASSERT_TRUE(running.claim(identifier(), {}, [&](std::vector<Url> files) { received = std::move(files); }));

    Url blank = Url::fromFilePath("/tmp/with blank.pdf");
    Url umlaut = Url::fromFilePath("/tmp/Bef\xC3\xBCnd.pdf");
    Url web = *Url::parse("https://example.test/x.pdf");
    EXPECT_TRUE(fromAnotherThread([&] { return DBusSingleInstance::sendOpen(identifier(), {blank, web, umlaut}); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<Url>{blank, umlaut}));
    EXPECT_EQ(received[0].filePath(), "/tmp/with blank.pdf");
}

TEST_F(DBusSingleInstanceTest, NothingToReachWithoutARunningCopy) {
    EXPECT_FALSE(DBusSingleInstance::sendOpen(identifier(), {Url::fromFilePath("/tmp/a.pdf")}));
    DBusSingleInstance().postOpenNote(identifier());  // returns; nobody to ask
}

// A copy that takes the name while the hand-over is under way still gets the files: the hand-over
// keeps trying until its deadline, not just once.
TEST_F(DBusSingleInstanceTest, HandOverKeepsTryingUntilACopyTakesTheName) {
    std::vector<Url> received;
    const std::vector<Url> files{Url::fromFilePath("/tmp/late owner.pdf")};
    std::atomic<bool> done{false};
    bool taken = false;
    std::thread sender([&] {
        taken = DBusSingleInstance().postOpen(identifier(), files);
        done = true;
    });
    runMainLoopFor(1000ms);
    DBusSingleInstance running;
    bool claimed = running.claim(identifier(), {}, [&](std::vector<Url> opened) { received = std::move(opened); });
    runMainLoopUntil([&] { return done.load(); });
    sender.join();
    ASSERT_TRUE(claimed);
    EXPECT_TRUE(taken);
    ASSERT_TRUE(runMainLoopUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, files);
}

// A running copy that answers nothing (stopped, or its main loop hung; here: this process's loop
// is not run) costs the hand-over a few seconds, not minutes; the files it gives up on are not
// delivered later by that copy either, since the sender then sends them itself.
TEST_F(DBusSingleInstanceTest, HandOverToAnUnresponsiveCopyEndsSoonAndIsNotDeliveredLater) {
    std::vector<Url> received;
    DBusSingleInstance running;
    ASSERT_TRUE(running.claim(identifier(), {}, [&](std::vector<Url> opened) { received = std::move(opened); }));
    const std::vector<Url> files{Url::fromFilePath("/tmp/a.pdf")};

    auto start = std::chrono::steady_clock::now();
    bool early = true;
    bool later = true;
    std::thread sender([&] {
        early = DBusSingleInstance::sendOpen(identifier(), files);
        later = DBusSingleInstance().postOpen(identifier(), files);
    });
    sender.join();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(early);
    EXPECT_FALSE(later);
    // A bound that catches minutes (ten-second calls tried fifty times), not a slow machine.
    EXPECT_LT(took, 60s);

    runMainLoopFor(500ms);
    EXPECT_TRUE(received.empty());
}

TEST_F(DBusSingleInstanceTest, AHeldQueueKeepsRequestsBackButCallersAreAnswered) {
    int notes = 0;
    DBusSingleInstance running;
    ASSERT_TRUE(running.claim(identifier(), [&] { ++notes; }, {}));
    queue->hold();
    // The caller returns although a modal alert is open in the running copy.
    fromAnotherThread([&] {
        DBusSingleInstance().postOpenNote(identifier());
        return true;
    });
    runMainLoopFor(100ms);
    EXPECT_EQ(notes, 0);
    queue->release();
    EXPECT_TRUE(runMainLoopUntil([&] { return notes == 1; }));
}

TEST_F(DBusSingleInstanceTest, ServesTheApplicationInterfaceAtThePathOfTheIdentifier) {
    DBusSingleInstance running;
    ASSERT_TRUE(running.claim("de.orvik.quillora", {}, {}));
    bool answered = fromAnotherThread([] {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "de.orvik.quillora", "/de/orvik/quillora", "org.freedesktop.Application", "ActivateAction",
            g_variant_new("(s@av@a{sv})", "anything", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
        return reply != nullptr;
    });
    EXPECT_TRUE(answered);
}

} // namespace
} // namespace quillora
