#pragma once

namespace helper {

// One swap of a bundle at a time (two sessions may update at once): an exclusive lock on the held
// folder of the bundle, released when this ends. Throws Refusal when it is not free within
// `seconds`, so a lock held forever cannot hang the update.
class SwapLock {
public:
    SwapLock(int folder, double seconds);
    ~SwapLock();
    SwapLock(const SwapLock&) = delete;
    SwapLock& operator=(const SwapLock&) = delete;

private:
    int folder_;
};

} // namespace helper
