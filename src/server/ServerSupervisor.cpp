#include "server/ServerSupervisor.h"
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>
#include "platform/Bundle.h"
#include "platform/LaunchSteps.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/LocalHttp.h"
#include "server/ProbeSchedule.h"
#include "server/ServerExit.h"

namespace quillora {

namespace {

constexpr double probeTimeout = 0.4;
// Far above any readiness answer; whatever holds the port cannot make a probe hoard memory.
constexpr std::uint64_t probeBodyLimit = 1 << 20;
// A whole wait: as many probes as the schedule has pauses for.
constexpr int untilTheSchedulesEnd = INT_MAX;
constexpr auto launchAnswerLife = std::chrono::seconds(5);
constexpr std::string_view readinessMarker = "\"lanWorkstationsEnabled\"";

// Decodes as UTF-8: well-formed throughout, where a NUL byte is a character like any other (the
// layer's check is for text files and refuses it, so each stretch between NULs is checked alone).
bool decodesAsUtf8(std::string_view body) {
    for (size_t start = 0;;) {
        size_t nul = body.find('\0', start);
        if (!isUtf8(body.substr(start, nul - start))) return false;
        if (nul == std::string_view::npos) return true;
        start = nul + 1;
    }
}

bool isReady(const UrlResult& result) {
    if (!result.response || result.response->statusCode != 200) return false;
    if (!result.data || !decodesAsUtf8(*result.data)) return false;
    return result.data->find(readinessMarker) != std::string::npos;
}

} // namespace

ServerSupervisor::ServerSupervisor(Url address, LocalHttp& http, ProcessWaiters& waiters)
    : address_(std::move(address)), http_(http), waiters_(waiters) {}

void ServerSupervisor::startServerIfNeeded() {
    UrlRequest request{.url = pageURL("v1/onboarding"),
                       .timeout = probeTimeout,
                       .timeoutKind = UrlRequest::Timeout::Total,
                       .ignoreCache = false,
                       .maxBodyBytes = probeBodyLimit};

    // The probe's thread only examines the answer and posts it; the supervisor is touched (and
    // kept alive) on the main thread alone.
    std::weak_ptr<ServerSupervisor> weakSelf = weak_from_this();
    http_.get(request, [weakSelf](UrlResult result) {
        bool present = result.response && result.response->statusCode == 200;
        launchSteps::reached(present ? "server probe: a server answers" : "server probe: none answers");
        MainQueue::main().async([weakSelf, present] {
            if (present) return;
            if (auto self = weakSelf.lock()) self->spawnServer();
        });
    });
    askReadinessAtLaunch();
}

UrlRequest ServerSupervisor::readinessRequest() const {
    return UrlRequest{.url = pageURL("v1/workstation"),
                      .timeout = probeTimeout,
                      .timeoutKind = UrlRequest::Timeout::Total,
                      .ignoreCache = true,
                      .maxBodyBytes = probeBodyLimit};
}

void ServerSupervisor::askReadinessAtLaunch() {
    launchAnswer_ = LaunchAnswer::pending;
    std::weak_ptr<ServerSupervisor> weakSelf = weak_from_this();
    http_.get(readinessRequest(), [weakSelf](UrlResult result) {
        bool ready = isReady(result);
        MainQueue::main().async([weakSelf, ready] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto waiting = std::exchange(self->waitingForLaunchAnswer_, {});
            // Kept for the first wait still to come; a wait that came meanwhile takes it now.
            self->launchAnswer_ = ready && waiting.empty() ? LaunchAnswer::ready : LaunchAnswer::none;
            self->launchAnswerTime_ = std::chrono::steady_clock::now();
            for (auto& then : waiting) {
                if (!ready) {
                    self->probe(1, untilTheSchedulesEnd, std::move(then));
                    continue;
                }
                launchSteps::reached("server ready");
                then();
            }
        });
    });
}

void ServerSupervisor::spawnServer() {
    if (server) return;
    auto executable = Bundle::main().resource("quillora-server");
    if (!executable) {
        // Nothing else answers either (the launch probe found none), so the pages cannot load.
        log::warning("server", "the bundle holds no server to start (Contents/Resources/quillora-server is missing)");
        return;
    }

    TaskOptions options;
    options.executable = *executable;
    options.environment = withVariable(currentEnvironment(), "QUILLORA_NO_BROWSER", "1");
    // Its error output tells why a server ended; its standard output may carry page contents.
    options.discardOutput = true;
    options.keepErrorTail = true;
    // A server left behind would keep the port, and the next launch would adopt it and never stop it.
    options.endsWithParent = true;
    // The end is logged on the waiter's thread, which may outlive the supervisor and the main
    // queue (the quit); it holds only the watch. The lock keeps the handler from reading the task
    // before the launch has stored it.
    auto watch = std::make_shared<ServerWatch>();
    watch_ = watch;
    try {
        std::lock_guard held(watch->lock);
        server = Task::launch(options, [watch](int status) {
            std::lock_guard guard(watch->lock);
            // The end that stop() asked for is no failure.
            if (watch->stopping) return;
            std::shared_ptr<Task> task = watch->task.lock();
            log::warning("server", ServerExit::message(describeWaitStatus(status), task ? task->errorTail() : ""));
        }, waiters_);
        watch->task = server;
        ownsServer = true;
    } catch (const std::exception& error) {
        // A server that cannot start leaves the supervisor absent; the windows still wait and load.
        log::warning("server", "cannot start the bundled server: ", error.what());
    }
}

void ServerSupervisor::waitForServer(std::function<void()> then) {
    if (launchAnswer_ == LaunchAnswer::pending) {
        waitingForLaunchAnswer_.push_back(std::move(then));
        return;
    }
    if (std::exchange(launchAnswer_, LaunchAnswer::none) == LaunchAnswer::ready &&
        std::chrono::steady_clock::now() - launchAnswerTime_ < launchAnswerLife) {
        launchSteps::reached("server ready");
        then();
        return;
    }
    probe(1, untilTheSchedulesEnd, std::move(then));
}

void ServerSupervisor::attempt(int remaining, std::function<void()> then) {
    probe(1, remaining + 1, std::move(then));
}

void ServerSupervisor::probe(int made, int limit, std::function<void()> then) {
    std::weak_ptr<ServerSupervisor> weakSelf = weak_from_this();
    http_.get(readinessRequest(), [weakSelf, made, limit, then = std::move(then)](UrlResult result) mutable {
        bool ready = isReady(result);
        // Only the answer is examined here, on the probe's thread; the rest runs on the main queue.
        MainQueue::main().async([weakSelf, made, limit, ready, then = std::move(then)]() mutable {
            double pause = probeSchedule::pauseAfter(made);
            if (ready || made >= limit || pause < 0) {
                launchSteps::reached(ready ? "server ready" : "server not ready, retries used up");
                if (!ready) log::warning("server", "the server did not answer as ready; loading the page anyway");
                then();
                return;
            }
            if (weakSelf.expired()) return;
            MainQueue::main().asyncAfter(pause, [weakSelf, made, limit, then = std::move(then)]() mutable {
                if (auto self = weakSelf.lock()) self->probe(made + 1, limit, std::move(then));
            });
        });
    });
}

void ServerSupervisor::stop() {
    if (watch_) {
        std::lock_guard guard(watch_->lock);
        watch_->stopping = true;
    }
    // Only a server this copy started is stopped; an adopted one belongs to someone else.
    if (ownsServer && server && server->isRunning()) server->terminate();
}

} // namespace quillora
