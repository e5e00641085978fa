/*
 * Checks how version texts become four numbers, how those are shown again and how two versions are
 * ordered. The tables call static functions of Updater and share no state, so a row can be added
 * on its own. The fourth number is the build, which is 0 when the text names none.
 */
#include <gtest/gtest.h>
#include "update/Updater.h"

namespace quillora {
namespace {

using Numbers = std::array<std::int64_t, 4>;

struct NumbersCase {
    const char* text;
    std::optional<Numbers> expected;
};

TEST(Versions, NumbersReadsExactlyThreeComponentsAndAnOptionalBuild) {
    // The largest 64-bit value is read and one more is refused instead of wrapping. Leading zeros
    // stay decimal, so "01.002.3" is 1, 2, 3. A minus sign is refused with "-2" but read with
    // "-0", whose value is zero.
    const NumbersCase cases[] = {
        {"1.2.3", Numbers{1, 2, 3, 0}},
        {"1.2.3+45", Numbers{1, 2, 3, 45}},
        {"01.002.3", Numbers{1, 2, 3, 0}},
        {"0.0.0+0", Numbers{0, 0, 0, 0}},
        {"2.4.1+007", Numbers{2, 4, 1, 7}},
        {"9223372036854775807.0.0", Numbers{INT64_MAX, 0, 0, 0}},
        {"9223372036854775808.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"1.2.3+x", std::nullopt},
        {"1.2.3+4.5", std::nullopt},
        {"1.2.3+4+5", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1.2.3+-1", std::nullopt},
        {"-0.0.0", Numbers{0, 0, 0, 0}},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"1.2.+3", std::nullopt},
        {"1.2.3a", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Updater::numbers(c.text), c.expected) << c.text;
}

TEST(Versions, DisplayShowsTheBuildOnlyWhenPositive) {
    EXPECT_EQ(Updater::display({1, 2, 3, 0}), "1.2.3");
    EXPECT_EQ(Updater::display({1, 2, 3, 45}), "1.2.3+45");
    // Fewer than four numbers are shown as they are, without filling up with zeros.
    EXPECT_EQ(Updater::display({1, 2}), "1.2");
    EXPECT_EQ(Updater::display({}), "");
    EXPECT_EQ(Updater::display({1, 2, 3, -4}), "1.2.3");
}

struct NewerCase {
    const char* version;
    const char* than;
    bool newer;
};

TEST(Versions, IsNewerComparesAllFourNumbersInOrder) {
    // The first differing number decides: 1.2.4 beats 1.2.3+100 because 4 > 3 settles it before
    // the build counts. Equal versions are not newer, and an unreadable text on either side gives
    // false.
    const NewerCase cases[] = {
        {"1.2.3+1", "1.2.3", true},
        {"1.2.3", "1.2.3+0", false},
        {"1.2.3+0", "1.2.3", false},
        {"1.10.0", "1.9.9", true},
        {"1.9.9", "1.10.0", false},
        {"2.0.0", "1.99.99+99", true},
        {"2.4.1+8", "2.4.1+7", true},
        {"2.4.1", "2.4.1+7", false},
        {"1.2.4", "1.2.3+100", true},
        {"1.2.3", "1.2", false},
        {"x", "1.2.3", false},
        {"1.2.3", "2.4.1+1.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Updater::isNewer(c.version, c.than), c.newer) << c.version << " vs " << c.than;
}

} // namespace
} // namespace quillora
