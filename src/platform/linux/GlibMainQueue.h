#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include "platform/MainQueue.h"

namespace quillora {

// The main queue on the GLib main loop (default main context).
// While held (a modal alert runs), blocks and timer firings that come due wait, in order, and run
// after the last release: nothing that could start a second prompt runs inside the first.
class GlibMainQueue : public MainQueue {
public:
    GlibMainQueue();
    ~GlibMainQueue() override;
    void async(std::function<void()> block) override;
    void asyncAfter(double seconds, std::function<void()> block) override;
    void whenIdle(std::function<void()> block) override;
    std::unique_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void()> fire) override;

    // Main thread only; nests.
    void hold();
    void release();
    bool isHeld() const;

    // Told when the first hold begins (true) and the last one ends (false); main thread only.
    // The status item uses it to keep quitting reachable while an alert holds everything else.
    int observeHolds(std::function<void(bool held)> observer);
    void stopObservingHolds(int id);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace quillora
