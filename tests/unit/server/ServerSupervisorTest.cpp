#include <gtest/gtest.h>
#include <fstream>
#include <ostream>
#include <signal.h>
#include <cstdlib>
#include <thread>
#include "platform/Bundle.h"
#include "server/ServerSupervisor.h"
#include "support/Eventually.h"
#include "support/RecordingLog.h"
#include "support/ServerFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlatform.h"

namespace quillora {
namespace {

using test::LoopbackServer;
using test::ScriptServerBundle;

const std::string marker = R"({"lanWorkstationsEnabled":false})";

class Supervision : public ::testing::Test {
protected:
    void SetUp() override {
        bundle.emplace(folder.path());
        Bundle::setMainForTesting(bundle->root);
        // Nothing answers until a test serves: a port that was free a moment ago.
        supervisor = std::make_shared<ServerSupervisor>(test::loopbackAddress(test::unusedPort()));
    }

    void TearDown() override {
        // Stop a script server that a failing test left behind, then forget the bundle.
        if (auto pid = bundle->pid(); pid && !bundle->receivedTerm()) kill(*pid, SIGKILL);
        supervisor.reset();
        Bundle::setMainForTesting(std::nullopt);
    }

    // Pumps the main queue until `done` holds, also when what it waits for is no queued block.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        return test::eventually([&] { return platform.queue.runUntil(done, 0.02); }, seconds);
    }

    // Runs the launch probe and pumps the main queue until `done` holds.
    bool probeUntil(const std::function<bool()>& done) {
        supervisor->startServerIfNeeded();
        return pumpUntil(done);
    }

    // Starts a wait and runs it to its continuation on the virtual clock; returns how often it ran.
    int runWait(int remaining) {
        int continuations = 0;
        auto testThread = std::this_thread::get_id();
        supervisor->attempt(remaining, [&] {
            EXPECT_EQ(std::this_thread::get_id(), testThread);
            ++continuations;
        });
        platform.queue.runUntil([&] { return continuations > 0; }, 60, true);
        // Nothing may follow the continuation, however far the clock moves on.
        platform.queue.runUntil([] { return false; }, 0.2, true);
        platform.queue.advance(60);
        return continuations;
    }

    test::TemporaryFolder folder;
    std::optional<ScriptServerBundle> bundle;
    test::TestPlatform platform;
    std::shared_ptr<ServerSupervisor> supervisor;
    std::optional<LoopbackServer> server;

    // A local server on a free port that answers with `handler`; the supervisor watches it.
    LoopbackServer& serve(LoopbackServer::Handler handler) {
        server.emplace(std::move(handler), "127.0.0.1", 0);
        EXPECT_TRUE(server->listening());
        supervisor = std::make_shared<ServerSupervisor>(test::loopbackAddress(server->port()));
        return *server;
    }
};

TEST_F(Supervision, AdoptsARunningServerAndLeavesItRunningOnQuit) {
    auto& running = serve([](const auto&, auto& response) { response.set_content(marker, "application/json"); });

    ASSERT_TRUE(probeUntil([&] { return running.count("/v1/onboarding") == 1; }));
    // Give the answer time to reach the main queue: a spawn would show up as a started script.
    pumpUntil([&] { return bundle->started(); }, 1.5);
    EXPECT_FALSE(bundle->started());
    EXPECT_FALSE(supervisor->ownsProcess());
    EXPECT_EQ(supervisor->process(), nullptr);

    supervisor->stop();
    httplib::Client client("127.0.0.1", running.port());
    auto answer = client.Get("/v1/onboarding");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

struct FailedProbe {
    const char* name;
    int status;          // 0: nothing listens
    double delay = 0;    // seconds before the answer
};

void PrintTo(const FailedProbe& c, std::ostream* out) {
    *out << c.name << ": status " << c.status << " after " << c.delay << " s";
}

class ServerSupervisorSpawn : public Supervision, public ::testing::WithParamInterface<FailedProbe> {};

TEST_P(ServerSupervisorSpawn, StartsTheBundledServerAndStopsItOnQuit) {
    const auto& c = GetParam();
    setenv("QUILLORA_NO_BROWSER", "0", 1);
    setenv("QUILLORA_SUPERVISOR_TEST_MARK", "inherited", 1);
    if (c.status) {
        serve([c](const auto&, auto& response) {
            std::this_thread::sleep_for(std::chrono::duration<double>(c.delay));
            response.status = c.status;
            response.set_content(marker, "application/json");
        });
    }

    ASSERT_TRUE(probeUntil([&] { return bundle->started(); })) << "the bundled server was not started";
    unsetenv("QUILLORA_NO_BROWSER");
    unsetenv("QUILLORA_SUPERVISOR_TEST_MARK");
    EXPECT_TRUE(supervisor->ownsProcess());
    ASSERT_NE(supervisor->process(), nullptr);
    EXPECT_EQ(supervisor->process()->processIdentifier(), bundle->pid());

    // A leading line break lets the first variable match like any other.
    auto environment = "\n" + bundle->environment();
    EXPECT_NE(environment.find("\nQUILLORA_NO_BROWSER=1\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("QUILLORA_NO_BROWSER=0"), std::string::npos);
    EXPECT_NE(environment.find("QUILLORA_SUPERVISOR_TEST_MARK=inherited"), std::string::npos);
    EXPECT_EQ(bundle->standardOutput(), "/dev/null\n");

    supervisor->stop();
    EXPECT_TRUE(test::eventually([&] { return bundle->receivedTerm(); })) << "the owned server got no SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerSupervisorSpawn,
                         ::testing::Values(FailedProbe{"NothingListens", 0}, FailedProbe{"NotFound", 404},
                                           FailedProbe{"ServerError", 500}, FailedProbe{"NoContent", 204},
                                           FailedProbe{"TooSlow", 200, 1.5}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Supervision, SpawnsOnlyOnce) {
    supervisor->spawnServer();
    ASSERT_TRUE(test::eventually([&] { return bundle->started(); }));
    auto first = supervisor->process();
    supervisor->spawnServer();
    EXPECT_EQ(supervisor->process(), first);
    supervisor->stop();
    EXPECT_TRUE(test::eventually([&] { return bundle->receivedTerm(); }));
}

TEST_F(Supervision, MissingOrBrokenExecutableLeavesTheServerAbsent) {
    test::RecordingLog log;
    std::filesystem::remove(bundle->executable);
    supervisor->spawnServer();
    EXPECT_EQ(supervisor->process(), nullptr);
    EXPECT_FALSE(supervisor->ownsProcess());
    // Shown without the debug switch: nothing answers, so no page will load.
    EXPECT_TRUE(log.has(LogLevel::warning, "server", "no server to start"));

    // A file that cannot be executed: the launch fails, is logged, and is otherwise ignored.
    { std::ofstream(bundle->executable) << "not a program\n"; }
    std::filesystem::permissions(bundle->executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    supervisor->spawnServer();
    EXPECT_EQ(supervisor->process(), nullptr);
    EXPECT_FALSE(supervisor->ownsProcess());
    EXPECT_TRUE(log.has(LogLevel::warning, "server", "cannot start the bundled server"));

    supervisor->stop();
}

// A server that ends on its own says how, with the last of its error output; the end that the
// quit asks for says nothing.
TEST_F(Supervision, AServerThatEndsSaysItsStatusAndItsLastErrorLines) {
    test::RecordingLog log;
    std::string script = "#!/bin/sh\necho 'page contents on standard output'\n";
    for (int line = 1; line <= 8; ++line) script += "echo 'line " + std::to_string(line) + "' >&2\n";
    script += "echo 'cannot bind 127.0.0.1:8765: address in use' >&2\nexit 3\n";
    { std::ofstream(bundle->executable) << script; }
    supervisor->spawnServer();
    ASSERT_TRUE(pumpUntil([&] { return log.has(LogLevel::warning, "server", "exited with status 3"); }));
    std::string said;
    for (const auto& line : log.lines()) {
        if (line.message.find("status 3") != std::string::npos) said = line.message;
    }
    EXPECT_NE(said.find("line 5 | line 6 | line 7 | line 8 | cannot bind 127.0.0.1:8765: address in use"),
              std::string::npos) << said;
    EXPECT_EQ(said.find("line 4"), std::string::npos) << said;
    EXPECT_EQ(said.find("page contents"), std::string::npos) << said;
}

TEST_F(Supervision, TheServerEndedByTheQuitIsNoFailure) {
    test::RecordingLog log;
    supervisor->spawnServer();
    ASSERT_TRUE(test::eventually([&] { return bundle->started(); }));
    supervisor->stop();
    ASSERT_TRUE(test::eventually([&] { return bundle->receivedTerm() && !supervisor->process()->isRunning(); }));
    platform.queue.runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(log.has(LogLevel::warning, "server", "the bundled server"));
}

TEST_F(Supervision, TerminationSendsNothingToAServerThatAlreadyExited) {
    supervisor->spawnServer();
    ASSERT_TRUE(test::eventually([&] { return bundle->started(); }));
    kill(*bundle->pid(), SIGKILL);
    ASSERT_TRUE(test::eventually([&] { return !supervisor->process()->isRunning(); }));
    supervisor->stop();
    EXPECT_FALSE(bundle->receivedTerm());
    // The fields stay as they were: no restart, no reset.
    EXPECT_TRUE(supervisor->ownsProcess());
    EXPECT_NE(supervisor->process(), nullptr);
}

struct Readiness {
    const char* name;
    int status;
    std::string body;
    bool ready;
};

void PrintTo(const Readiness& c, std::ostream* out) {
    *out << c.name << ": status " << c.status << ", " << c.body.size() << " bytes, ready=" << c.ready;
}

class ServerSupervisorReadiness : public Supervision, public ::testing::WithParamInterface<Readiness> {};

TEST_P(ServerSupervisorReadiness, ReadyOnlyWithStatus200AndTheQuotedKeyInValidUtf8) {
    const auto& c = GetParam();
    auto& listening = serve([c](const auto&, auto& response) {
        response.status = c.status;
        response.set_content(c.body, "application/json");
    });

    EXPECT_EQ(runWait(2), 1);
    // Ready: the first answer ends the wait. Not ready: all three requests of a wait with two retries.
    EXPECT_EQ(listening.count("/v1/workstation"), c.ready ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSupervisorReadiness,
    ::testing::Values(
        Readiness{"ValueFalse", 200, R"({"lanWorkstationsEnabled":false})", true},
        Readiness{"ValueTrue", 200, R"({"a":1,"lanWorkstationsEnabled":true})", true},
        Readiness{"MarkerInsideOtherText", 200, R"(x"lanWorkstationsEnabled"y)", true},
        Readiness{"NonAsciiUtf8", 200, "{\"name\":\"Praxis M\xc3\xbcller\",\"lanWorkstationsEnabled\":1}", true},
        Readiness{"KeyAbsent", 200, R"({"workstation":"a"})", false},
        Readiness{"KeyUnquoted", 200, R"({lanWorkstationsEnabled:true})", false},
        Readiness{"KeyOtherCase", 200, R"({"LanWorkstationsEnabled":true})", false},
        Readiness{"EmptyBody", 200, "", false},
        Readiness{"NotFound", 404, R"({"lanWorkstationsEnabled":true})", false},
        Readiness{"ServerError", 500, R"({"lanWorkstationsEnabled":true})", false},
        Readiness{"InvalidByte", 200, "{\"lanWorkstationsEnabled\":true,\"x\":\"\xff\"}", false},
        Readiness{"TruncatedSequence", 200, "{\"lanWorkstationsEnabled\":true}\xe2\x82", false},
        Readiness{"OverlongForm", 200, "\xc0\xaf{\"lanWorkstationsEnabled\":true}", false},
        Readiness{"Surrogate", 200, "\xed\xa0\x80{\"lanWorkstationsEnabled\":true}", false},
        Readiness{"AboveUnicodeRange", 200, "\xf4\x90\x80\x80{\"lanWorkstationsEnabled\":true}", false},
        // U+0000 is a character of UTF-8 text; what is around it still has to be well-formed.
        Readiness{"NulCharacter", 200, std::string(R"({"lanWorkstationsEnabled":true})") + '\0' + "x", true},
        Readiness{"InvalidAfterNul", 200, std::string(R"({"lanWorkstationsEnabled":true})") + '\0' + "\xff", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Supervision, WaitEndsAfter45RequestsAndRunsItsContinuationOnce) {
    auto& listening = serve([](const auto&, auto& response) { response.set_content("{}", "application/json"); });

    int continuations = 0;
    supervisor->waitForServer([&] { ++continuations; });
    platform.queue.runUntil([&] { return continuations > 0; }, 60, true);
    EXPECT_EQ(continuations, 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 45);
    // Five short pauses that make up a quarter second, then 39 of 0.25 s: ten seconds on the
    // virtual clock, as long as forty paced pauses.
    EXPECT_NEAR(platform.queue.now(), 10.0, 1e-9);

    platform.queue.advance(60);
    platform.queue.runUntil([] { return false; }, 0.2, true);
    EXPECT_EQ(continuations, 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 45);
}

TEST_F(Supervision, WaitWithNothingListeningStillRunsItsContinuationOnce) {
    int continuations = 0;
    supervisor->waitForServer([&] { ++continuations; });
    platform.queue.runUntil([&] { return continuations > 0; }, 60, true);
    EXPECT_EQ(continuations, 1);
    EXPECT_NEAR(platform.queue.now(), 10.0, 1e-9);
}

TEST_F(Supervision, WaitEndsAsSoonAsTheServerBecomesReady) {
    std::atomic<int> answered = 0;
    auto& listening = serve([&](const auto&, auto& response) {
        response.set_content(++answered > 3 ? marker : "{}", "application/json");
    });

    EXPECT_EQ(runWait(40), 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 4);
    // A server that comes up during the first quarter second is seen within milliseconds.
    EXPECT_NEAR(platform.queue.now() - 60, 0.01 + 0.02 + 0.04, 1e-9);
}

TEST_F(Supervision, SlowAnswerCountsAsFailure) {
    auto& listening = serve([](const auto&, auto& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response.set_content(marker, "application/json");
    });

    // Each request gives up after 0.4 s, so a marker that comes later does not end the wait early.
    EXPECT_EQ(runWait(1), 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 2);
}

// The launch asks for readiness beside its probe: the first window's wait takes that answer, made
// before it or still on its way, and only a later wait asks again.
TEST_F(Supervision, TheLaunchAnswerServesTheFirstWaitOnly) {
    auto& listening = serve([](const auto&, auto& response) { response.set_content(marker, "application/json"); });
    supervisor->startServerIfNeeded();
    ASSERT_TRUE(pumpUntil([&] { return listening.count("/v1/workstation") == 1; }));
    platform.queue.runUntil([] { return false; }, 0.3);

    int first = 0;
    supervisor->waitForServer([&] { ++first; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 1);

    int second = 0;
    supervisor->waitForServer([&] { ++second; });
    ASSERT_TRUE(pumpUntil([&] { return second == 1; }));
    EXPECT_EQ(listening.count("/v1/workstation"), 2);
}

TEST_F(Supervision, AWaitDuringTheLaunchProbeTakesItsAnswer) {
    auto& listening = serve([](const auto&, auto& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        response.set_content(marker, "application/json");
    });
    supervisor->startServerIfNeeded();
    int continuations = 0;
    supervisor->waitForServer([&] { ++continuations; });
    ASSERT_TRUE(pumpUntil([&] { return continuations == 1; }));
    platform.queue.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(continuations, 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 1);
}

TEST_F(Supervision, ALaunchAnswerOfNotReadyLeavesTheWaitToItsRetries) {
    auto& listening = serve([](const auto&, auto& response) { response.set_content("{}", "application/json"); });
    supervisor->startServerIfNeeded();
    int continuations = 0;
    supervisor->waitForServer([&] { ++continuations; });
    platform.queue.runUntil([&] { return continuations > 0; }, 60, true);
    EXPECT_EQ(continuations, 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 1 + 45);
}

TEST_F(Supervision, TwoWaitsAreIndependent) {
    auto& listening = serve([](const auto&, auto& response) { response.set_content("{}", "application/json"); });

    int first = 0, second = 0;
    supervisor->attempt(3, [&] { ++first; });
    supervisor->attempt(1, [&] { ++second; });
    platform.queue.runUntil([&] { return first > 0 && second > 0; }, 60, true);
    platform.queue.advance(60);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(listening.count("/v1/workstation"), 4 + 2);
}

} // namespace
} // namespace quillora
