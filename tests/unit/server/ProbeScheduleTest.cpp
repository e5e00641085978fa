#include <gtest/gtest.h>
#include "server/ProbeSchedule.h"

namespace quillora {
namespace {

struct Pause {
    int made;
    double seconds;
};

class ProbeSchedulePauses : public ::testing::TestWithParam<Pause> {};

TEST_P(ProbeSchedulePauses, LengthenFromTenMillisecondsToTheQuarterSecondPace) {
    EXPECT_DOUBLE_EQ(probeSchedule::pauseAfter(GetParam().made), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeSchedulePauses,
                         ::testing::Values(Pause{1, 0.01}, Pause{2, 0.02}, Pause{3, 0.04}, Pause{4, 0.08},
                                           Pause{5, 0.1}, Pause{6, 0.25}, Pause{30, 0.25}, Pause{44, 0.25},
                                           // Past the end of the wait, and before its first probe.
                                           Pause{45, -1}, Pause{1000, -1}, Pause{0, -1}, Pause{-3, -1}));

TEST(ProbeSchedule, AWholeWaitLastsFortyPacedPausesAndThePausesNeverShorten) {
    double total = 0;
    double previous = 0;
    int probes = 1;
    for (int made = 1; probeSchedule::pauseAfter(made) >= 0; ++made, ++probes) {
        double pause = probeSchedule::pauseAfter(made);
        EXPECT_GE(pause, previous) << made;
        previous = pause;
        total += pause;
    }
    EXPECT_NEAR(total, probeSchedule::deadline(), 1e-9);
    EXPECT_NEAR(probeSchedule::deadline(), 40 * 0.25, 1e-9);
    // The short pauses add four probes to the forty-one of the quarter-second pace alone.
    EXPECT_EQ(probes, 41 + 4);
    double firstQuarter = 0;
    for (int made = 1; made <= 5; ++made) firstQuarter += probeSchedule::pauseAfter(made);
    EXPECT_NEAR(firstQuarter, 0.25, 1e-9);
}

} // namespace
} // namespace quillora
