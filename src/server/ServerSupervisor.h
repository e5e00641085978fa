#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/LocalHttp.h"
#include "platform/ProcessWaiters.h"
#include "platform/Task.h"
#include "platform/Url.h"
#include "server/ServerAddress.h"

namespace quillora {

// Makes sure the local practice server answers: adopts one that already runs, or starts the one
// in the bundle, and tells waiting windows when it is ready. Probes and retries hold the
// supervisor weakly, so none of them keeps it alive or reaches it once it is gone.
class ServerSupervisor : public std::enable_shared_from_this<ServerSupervisor> {
public:
    // `address` is where the server answers; `http` carries the probes; `waiters` reap the server
    // this copy starts.
    explicit ServerSupervisor(Url address = defaultServerAddress(), LocalHttp& http = LocalHttp::shared(),
                              ProcessWaiters& waiters = ProcessWaiters::shared());

    // Probes the server once and starts the bundled one when none answers.
    void startServerIfNeeded();
    // Starts the bundled server unless this copy already started one.
    void spawnServer();
    // Runs `then` on the main queue once the server reports itself ready, or when the retries are
    // used up. A ready answer to the launch's own probe, a few seconds old at most, serves the
    // first wait at once.
    void waitForServer(std::function<void()> then);
    // One readiness probe, then at most `remaining` more, paced as a whole wait is.
    void attempt(int remaining, std::function<void()> then);
    // At quit: ends a server this copy started; an adopted one belongs to someone else.
    void stop();

    // The server process this copy started, if any, and whether this copy owns it.
    const std::shared_ptr<Task>& process() const { return server; }
    bool ownsProcess() const { return ownsServer; }

private:
    const Url& pageURL() const { return address_; }
    Url pageURL(const std::string& path) const { return pageBelow(address_, path); }

    enum class LaunchAnswer { none, pending, ready };
    // Asked together with the launch probe: the first window is made meanwhile, and its page need
    // not wait for another round trip.
    void askReadinessAtLaunch();
    UrlRequest readinessRequest() const;
    // The `made`-th probe of a wait that makes at most `limit` and pauses as the schedule says.
    void probe(int made, int limit, std::function<void()> then);

    Url address_;
    LocalHttp& http_;
    ProcessWaiters& waiters_;
    std::shared_ptr<Task> server;
    bool ownsServer = false;
    // What the started server's end handler reads: whether stop() ended it, and the task.
    struct ServerWatch {
        std::mutex lock;
        bool stopping = false;
        std::weak_ptr<Task> task;
    };
    std::shared_ptr<ServerWatch> watch_;
    LaunchAnswer launchAnswer_ = LaunchAnswer::none;
    std::chrono::steady_clock::time_point launchAnswerTime_;
    std::vector<std::function<void()>> waitingForLaunchAnswer_;
};

} // namespace quillora
