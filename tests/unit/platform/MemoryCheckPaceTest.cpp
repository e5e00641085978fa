#include <gtest/gtest.h>
#include <vector>
#include "platform/MemoryCheckPace.h"

namespace quillora {
namespace {

constexpr std::uint64_t mebibytes = 1ull << 20;

struct Look {
    std::uint64_t growth;
    bool near;
    double wait;
};

// A steady application is looked at ever more rarely; growth or the bound's nearness bring the
// shortest wait back at once.
TEST(MemoryCheckPace, LongerWhileSteadyShortestAsSoonAsOneGrows) {
    const std::vector<Look> looks = {
        {0, false, 4},          {1 * mebibytes, false, 8}, {0, false, 16},   {0, false, 32}, {0, false, 64},
        {0, false, 120},        {0, false, 120},           {31 * mebibytes, false, 120},
        {32 * mebibytes, false, 2}, {0, false, 4},         {0, true, 2},     {0, false, 4},
    };
    MemoryCheckPace pace;
    EXPECT_EQ(pace.wait(), 2);
    for (std::size_t i = 0; i < looks.size(); ++i)
        EXPECT_EQ(pace.afterLook(looks[i].growth, looks[i].near), looks[i].wait) << "look " << i;
}

TEST(MemoryCheckPace, HurryingStartsFromTheShortest) {
    MemoryCheckPace pace({.shortestSeconds = 1, .longestSeconds = 10, .notableGrowthBytes = mebibytes});
    for (int i = 0; i < 6; ++i) pace.afterLook(0, false);
    EXPECT_EQ(pace.wait(), 10);
    pace.hurry();
    EXPECT_EQ(pace.wait(), 1);
    EXPECT_EQ(pace.afterLook(0, false), 2);
}

} // namespace
} // namespace quillora
