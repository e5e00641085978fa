#pragma once
#include <functional>
#include <memory>

namespace quillora {

// A scheduled timer; it stops when invalidated or destroyed (also from inside its own callback).
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
};

// The main thread's queue. async and asyncAfter may be called from any thread.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void async(std::function<void()> block) = 0;
    virtual void asyncAfter(double seconds, std::function<void()> block) = 0;
    // Like async, once the main thread has nothing else to do: events, drawing, and whatever the
    // libraries' own callbacks still have waiting have come first.
    virtual void whenIdle(std::function<void()> block) = 0;
    // Main thread only.
    virtual std::unique_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void()> fire) = 0;

    // The process-wide queue, installed once at start (by the platform or by a test).
    static MainQueue& main();
    static void install(MainQueue* queue);
};

} // namespace quillora
