#include "server/ProbeSchedule.h"
#include <iterator>

namespace quillora::probeSchedule {

namespace {

constexpr double pace = 0.25;
constexpr int pacedPauses = 40;
// Together one pause of the pace; each no shorter than a failed probe on loopback takes.
constexpr double firstPauses[] = {0.01, 0.02, 0.04, 0.08, 0.1};
constexpr int shortPauses = static_cast<int>(std::size(firstPauses));

} // namespace

double pauseAfter(int made) {
    if (made < 1) return -1;
    if (made <= shortPauses) return firstPauses[made - 1];
    // The short pauses stand in for the first paced one.
    return made - shortPauses < pacedPauses ? pace : -1;
}

double deadline() { return pace * pacedPauses; }

} // namespace quillora::probeSchedule
