#pragma once
#include <cstdint>

namespace quillora {

// How long until the next look at the web processes' memory: the shortest wait while one grows or
// comes near the bound, ever longer (doubling) while all stay as they were, so that an idle
// application is not woken every few seconds. Whatever hurries (memory pressure, a new process)
// starts again from the shortest.
class MemoryCheckPace {
public:
    struct Limits {
        double shortestSeconds = 2;
        double longestSeconds = 120;
        std::uint64_t notableGrowthBytes = 32ull << 20;
    };
    MemoryCheckPace() = default;
    explicit MemoryCheckPace(Limits limits) : limits_(limits), wait_(limits.shortestSeconds) {}

    // After a look: the largest growth of one process since the last look, and whether one is
    // within half the bound. Returns the seconds until the next look.
    double afterLook(std::uint64_t largestGrowthBytes, bool nearTheBound);
    void hurry() { wait_ = limits_.shortestSeconds; }
    double wait() const { return wait_; }

private:
    Limits limits_{};
    double wait_ = Limits{}.shortestSeconds;
};

} // namespace quillora
