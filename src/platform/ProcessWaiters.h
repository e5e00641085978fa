#pragma once
#include <cstddef>
#include <functional>
#include <stop_token>
#include "platform/WorkerThreads.h"

namespace quillora {

// The threads that wait for launched children and run their termination handlers. The application
// has one (shared()), stopped at quit; whoever launches may be given another, so a test can stop
// waiters of its own without touching the application's.
class ProcessWaiters {
public:
    ProcessWaiters() = default;
    // As stopAll().
    ~ProcessWaiters() = default;
    ProcessWaiters(const ProcessWaiters&) = delete;
    ProcessWaiters& operator=(const ProcessWaiters&) = delete;

    // The waiter threads stop and are joined; the children run on, unreaped, and termination
    // handlers that have not run never will. Children launched later have no waiter.
    void stopAll() { threads_.stop(); }
    // Children whose waiter has not yet returned.
    std::size_t waiting() const { return threads_.running(); }

    // The application's waiters, stopped at quit.
    static ProcessWaiters& shared();

private:
    friend class Task;
    // False (and `wait` never runs) once stopped.
    bool start(std::function<void(std::stop_token)> wait) { return threads_.start(std::move(wait)); }

    WorkerThreads threads_;
};

} // namespace quillora
