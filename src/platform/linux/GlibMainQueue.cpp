#include "platform/linux/GlibMainQueue.h"
#include <cmath>
#include <utility>
#include <vector>
#include <glib.h>

namespace quillora {

// Blocks that are due wait in one FIFO list; a single idle source drains it while the queue is not
// held. Keeping them in our own list (rather than one GLib source each) is what lets a hold keep
// them back in order and lets release() run them afterwards.
struct GlibMainQueue::State : std::enable_shared_from_this<State> {
    std::mutex lock;
    std::deque<std::function<void()>> due;
    bool drainScheduled = false;
    int holds = 0;  // main thread only
    std::vector<std::pair<int, std::function<void(bool)>>> holdObservers;  // main thread only
    int lastObserver = 0;

    void holdChanged(bool held) {
        // A copy: an observer may add or remove observers.
        auto observers = holdObservers;
        for (auto& [id, observer] : observers) observer(held);
    }

    // Any thread.
    void enqueue(std::function<void()> block) {
        std::lock_guard guard(lock);
        due.push_back(std::move(block));
        scheduleDrainLocked();
    }

    void scheduleDrainLocked() {
        if (drainScheduled || due.empty()) return;
        drainScheduled = true;
        auto* self = new std::shared_ptr<State>(shared_from_this());
        g_idle_add_full(G_PRIORITY_DEFAULT, &State::drainCallback, self,
                        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }

    bool nothingWaiting() {
        std::lock_guard guard(lock);
        return due.empty();
    }

    static gboolean drainCallback(gpointer data) {
        return (*static_cast<std::shared_ptr<State>*>(data))->drain();
    }

    // Runs the blocks that were due when it started, so a block that keeps posting cannot starve
    // the rest of the main loop.
    gboolean drain() {
        size_t count;
        {
            std::lock_guard guard(lock);
            count = due.size();
        }
        for (size_t i = 0; i < count; ++i) {
            std::function<void()> block;
            {
                std::lock_guard guard(lock);
                if (holds > 0 || due.empty()) {
                    // release() schedules a fresh drain once the last hold ends.
                    drainScheduled = false;
                    return G_SOURCE_REMOVE;
                }
                block = std::move(due.front());
                due.pop_front();
            }
            block();
        }
        std::lock_guard guard(lock);
        if (due.empty() || holds > 0) {
            drainScheduled = false;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    // A block or timer firing that came due now: it runs at once unless held or others wait first.
    void runDue(std::function<void()> block) {
        if (holds == 0 && nothingWaiting()) {
            block();
            return;
        }
        enqueue(std::move(block));
    }
};

namespace {

guint milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    double value = std::ceil(seconds * 1000);
    return value >= double(G_MAXUINT) ? G_MAXUINT : static_cast<guint>(value);
}

// A block that a GLib source hands to the queue when it fires: through the queue, so that a hold
// keeps it back like any other block.
struct HandedOver {
    std::shared_ptr<GlibMainQueue::State> queue;
    std::function<void()> block;

    static gboolean fire(gpointer data) {
        auto* item = static_cast<HandedOver*>(data);
        item->queue->runDue(std::move(item->block));
        return G_SOURCE_REMOVE;
    }
    static void free(gpointer data) { delete static_cast<HandedOver*>(data); }
};

struct TimerState {
    std::shared_ptr<GlibMainQueue::State> queue;
    std::function<void()> fire;
    bool repeats = false;
    bool valid = true;
    bool firingWaits = false;  // a firing is kept back by a hold; further ones are merged into it
    guint sourceId = 0;        // 0 once GLib has destroyed the source
};

class GlibTimer : public Timer {
public:
    explicit GlibTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    ~GlibTimer() override { invalidate(); }
    void invalidate() override {
        state_->valid = false;
        if (state_->sourceId != 0) {
            guint id = state_->sourceId;
            state_->sourceId = 0;
            g_source_remove(id);
        }
    }

private:
    std::shared_ptr<TimerState> state_;
};

void fireTimer(const std::shared_ptr<TimerState>& timer) {
    if (!timer->valid) return;
    // The copy keeps the closure alive even when it invalidates or destroys its own timer.
    std::shared_ptr<TimerState> keep = timer;
    keep->fire();
}

gboolean timerCallback(gpointer data) {
    std::shared_ptr<TimerState> timer = *static_cast<std::shared_ptr<TimerState>*>(data);
    if (!timer->valid) return G_SOURCE_REMOVE;
    if (timer->queue->holds == 0 && timer->queue->nothingWaiting()) {
        fireTimer(timer);
    } else if (!timer->firingWaits) {
        timer->firingWaits = true;
        timer->queue->enqueue([timer] {
            timer->firingWaits = false;
            fireTimer(timer);
        });
    }
    return timer->repeats && timer->valid ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void timerDestroyed(gpointer data) {
    auto* holder = static_cast<std::shared_ptr<TimerState>*>(data);
    (*holder)->sourceId = 0;
    delete holder;
}

} // namespace

GlibMainQueue::GlibMainQueue() : state_(std::make_shared<State>()) {}

GlibMainQueue::~GlibMainQueue() = default;

void GlibMainQueue::async(std::function<void()> block) { state_->enqueue(std::move(block)); }

void GlibMainQueue::asyncAfter(double seconds, std::function<void()> block) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), &HandedOver::fire,
                       new HandedOver{state_, std::move(block)}, &HandedOver::free);
}

void GlibMainQueue::whenIdle(std::function<void()> block) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &HandedOver::fire, new HandedOver{state_, std::move(block)},
                    &HandedOver::free);
}

std::unique_ptr<Timer> GlibMainQueue::scheduleTimer(double seconds, bool repeats, std::function<void()> fire) {
    auto timer = std::make_shared<TimerState>();
    timer->queue = state_;
    timer->fire = std::move(fire);
    timer->repeats = repeats;
    timer->sourceId = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), timerCallback,
                                         new std::shared_ptr<TimerState>(timer), timerDestroyed);
    return std::make_unique<GlibTimer>(timer);
}

void GlibMainQueue::hold() {
    if (++state_->holds == 1) state_->holdChanged(true);
}

void GlibMainQueue::release() {
    if (state_->holds == 0) return;
    if (--state_->holds > 0) return;
    {
        std::lock_guard guard(state_->lock);
        state_->scheduleDrainLocked();
    }
    state_->holdChanged(false);
}

int GlibMainQueue::observeHolds(std::function<void(bool held)> observer) {
    int id = ++state_->lastObserver;
    state_->holdObservers.emplace_back(id, std::move(observer));
    return id;
}

void GlibMainQueue::stopObservingHolds(int id) {
    std::erase_if(state_->holdObservers, [id](const auto& entry) { return entry.first == id; });
}

bool GlibMainQueue::isHeld() const { return state_->holds > 0; }

} // namespace quillora
