#include "web/PageRecovery.h"

namespace quillora {

PageRecovery::Outcome PageRecovery::processEnded(int window) {
    auto now = now_();
    auto previous = lastEnd_.find(window);
    bool again = previous != lastEnd_.end() && now - previous->second < soon;
    lastEnd_[window] = now;
    return again ? Outcome::ShowFailedPage : Outcome::Reload;
}

bool RepeatedRequestGuard::begin(const void* page) {
    auto found = pages_.find(page);
    if (found != pages_.end()) {
        if (found->second.open) return false;
        if (now_() - found->second.answeredAt < quiet) return false;
    }
    pages_[page].open = true;
    return true;
}

void RepeatedRequestGuard::answered(const void* page) {
    State& state = pages_[page];
    state.open = false;
    state.answeredAt = now_();
}

} // namespace quillora
