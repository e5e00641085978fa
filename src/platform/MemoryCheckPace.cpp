#include "platform/MemoryCheckPace.h"
#include <algorithm>

namespace quillora {

double MemoryCheckPace::afterLook(std::uint64_t largestGrowthBytes, bool nearTheBound) {
    if (nearTheBound || largestGrowthBytes >= limits_.notableGrowthBytes) wait_ = limits_.shortestSeconds;
    else wait_ = std::min(limits_.longestSeconds, wait_ * 2);
    return wait_;
}

} // namespace quillora
