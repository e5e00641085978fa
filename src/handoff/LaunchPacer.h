#pragma once
#include <deque>
#include <functional>
#include <memory>

namespace quillora {

// Starts at most one send tool per turn of the main loop and the rest in order on the turns after,
// so that a burst of hand-offs (thousands of D-Bus Open calls) leaves the main loop answering
// clicks and calls in between. Main thread only.
class LaunchPacer {
public:
    LaunchPacer();
    void run(std::function<void()> launch);
    // Launches waiting for a later turn.
    std::size_t waiting() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quillora
