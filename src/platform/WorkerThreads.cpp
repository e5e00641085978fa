/*
 * Runs each piece of work on its own thread and keeps the threads in a list guarded by one mutex.
 * A worker sets its flag as its last step; the next start() moves flagged threads out of the list,
 * and stop() empties it for good.
 */
#include "platform/WorkerThreads.h"

namespace quillora {

WorkerThreads::~WorkerThreads() { stop(); }

void WorkerThreads::joinFinishedLocked(std::vector<std::jthread>& out) {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->finished->load()) {
            out.push_back(std::move(worker->thread));
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
}

bool WorkerThreads::start(std::function<void(std::stop_token)> work) {
    // Declared before the locked block, so its threads are joined on return, after the mutex is
    // free.
    std::vector<std::jthread> done;  // joined outside the lock: they may still be leaving
    {
        std::lock_guard guard(lock_);
        if (stopped_) return false;
        joinFinishedLocked(done);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::jthread([finished, work = std::move(work)](std::stop_token token) {
                                work(token);
                                finished->store(true);
                            }),
                            finished});
    }
    return true;
}

void WorkerThreads::stop() {
    std::list<Worker> all;
    {
        std::lock_guard guard(lock_);
        // Set under the same lock as the swap, so no later start() can add a thread that nobody
        // joins.
        stopped_ = true;
        all.swap(workers_);
    }
    // All are asked before the first join, so they wind down side by side.
    for (Worker& worker : all) worker.thread.request_stop();
    for (Worker& worker : all) {
        if (worker.thread.get_id() == std::this_thread::get_id()) {
            worker.thread.detach();
        } else if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
}

std::size_t WorkerThreads::running() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    // Finished workers stay listed until the next start() or stop(), so the list's size would
    // count too many.
    for (const Worker& worker : workers_) count += worker.finished->load() ? 0 : 1;
    return count;
}

} // namespace quillora
