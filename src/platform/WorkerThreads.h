#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quillora {

// Threads that belong to their owner: each piece of work runs on a thread of its own, and stop()
// asks every running piece to stop and joins it, so no worker outlives what it reports to.
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs `work` on a new thread; it should return soon once its token asks it to stop.
    // False (and `work` never runs) once stop() has been called.
    bool start(std::function<void(std::stop_token)> work);
    // Requests a stop, joins every thread and refuses new work. A worker that calls it is not
    // joined by itself (it cannot be); it is left to end on its own.
    void stop();
    // Pieces of work that have not yet returned.
    std::size_t running() const;

private:
    struct Worker {
        std::jthread thread;
        // Shared with the thread, so a worker left to end on its own never touches freed memory.
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void joinFinishedLocked(std::vector<std::jthread>& out);

    mutable std::mutex lock_;
    std::list<Worker> workers_;
    bool stopped_ = false;
};

} // namespace quillora
