#include "handoff/LaunchPacer.h"
#include <utility>
#include "platform/FreeMemory.h"
#include "platform/MainQueue.h"

namespace quillora {

struct LaunchPacer::State : std::enable_shared_from_this<State> {
    std::deque<std::function<void()>> waiting;
    bool launchedThisTurn = false;
    bool burst = false;  // some launch had to wait for a later turn

    void endTurnLater() {
        MainQueue::main().async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->nextTurn();
        });
    }

    void nextTurn() {
        if (waiting.empty()) {
            launchedThisTurn = false;
            if (std::exchange(burst, false)) {
                // What the burst took (its queue, the calls' messages, the waiters) goes back.
                std::deque<std::function<void()>>().swap(waiting);
                memory::returnFreeHeap();
            }
            return;
        }
        auto launch = std::move(waiting.front());
        waiting.pop_front();
        launch();
        endTurnLater();
    }
};

LaunchPacer::LaunchPacer() : state_(std::make_shared<State>()) {}

void LaunchPacer::run(std::function<void()> launch) {
    if (state_->launchedThisTurn) {
        state_->burst = true;
        state_->waiting.push_back(std::move(launch));
        return;
    }
    state_->launchedThisTurn = true;
    launch();
    state_->endTurnLater();
}

std::size_t LaunchPacer::waiting() const { return state_->waiting.size(); }

} // namespace quillora
