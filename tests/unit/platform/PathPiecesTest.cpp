/*
 * Runs tables of names and link targets through the functions of paths::, which split a name into
 * pieces, judge whether it leaves its folder, follow a link and cut a proposed name to one
 * component. No files are created for the rows, so the answers have to come from the text. The
 * first two tables are parameterized, so each row is a test of its own; the last is a plain loop.
 */
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include "platform/PathPieces.h"

namespace quillora {
namespace {

using paths::Pieces;

struct NameCase {
    // Becomes part of the test's name, so it must be unique within its table and consist of
    // letters and digits.
    const char* label;
    std::string name;
    Pieces pieces;
    // True for an absolute name and for a ".." piece anywhere, even where the path as a whole
    // would stay inside, as "a/../b" does.
    bool leaves;
};

// GoogleTest finds this by argument type and prints the row with it; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label << ": \"" << c.name << "\""; }

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, SplitAndJudgedOnTheirTextAlone) {
    const auto& c = GetParam();
    EXPECT_EQ(paths::piecesOf(c.name), c.pieces);
    EXPECT_EQ(paths::leavesFolder(c.name), c.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    ::testing::Values(
        NameCase{"Plain", "Quillora.app/Contents/Info.plist", {"Quillora.app", "Contents", "Info.plist"}, false},
        NameCase{"FolderEntry", "Quillora.app/Contents/", {"Quillora.app", "Contents"}, false},
        NameCase{"EmptyPiecesDropped", "a//b///c", {"a", "b", "c"}, false},
        NameCase{"Empty", "", {}, false},
        NameCase{"Absolute", "/etc/passwd", {"etc", "passwd"}, true},
        NameCase{"AbsoluteByManySlashes", "//a", {"a"}, true},
        NameCase{"LeadingParent", "../x", {"..", "x"}, true},
        NameCase{"ParentInside", "a/../b", {"a", "..", "b"}, true},
        NameCase{"ParentAfterEmptyPieces", "a//..//b", {"a", "..", "b"}, true},
        NameCase{"TrailingParent", "a/..", {"a", ".."}, true},
        NameCase{"DotIsNoParent", "a/./b", {"a", ".", "b"}, false},
        NameCase{"ThreeDots", "a/.../b", {"a", "...", "b"}, false},
        NameCase{"DotsInAName", "a/..b/c..", {"a", "..b", "c.."}, false},
        NameCase{"BackslashIsNoSeparator", "a\\..\\b", {"a\\..\\b"}, false}),
    [](const auto& row) { return std::string(row.param.label); });

struct LinkCase {
    const char* label;
    // The folder the link lies in, without the link's own name: "Quillora" from macos gives a
    // sibling in MacOS.
    Pieces from;
    std::string target;
    // Empty Pieces mean the root itself, a valid place; nullopt means that the link is refused.
    std::optional<Pieces> place;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.label << ": \"" << c.target << "\" from \"" << paths::joined(c.from) << "\"";
}

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, LeadWhereTheirNamesSayAndNeverAboveTheRoot) {
    const auto& c = GetParam();
    // The depth counts at every step, not just at the end. From macos, three pieces deep, three
    // ".." reach the root and may go down again; a fourth is refused even when the rest of the
    // target leads back inside.
    EXPECT_EQ(paths::followed(c.from, c.target), c.place);
}

const Pieces macos{"Quillora.app", "Contents", "MacOS"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Links,
    ::testing::Values(
        LinkCase{"Sibling", macos, "Quillora", Pieces{"Quillora.app", "Contents", "MacOS", "Quillora"}},
        LinkCase{"Up", macos, "../Resources/x", Pieces{"Quillora.app", "Contents", "Resources", "x"}},
        LinkCase{"DotsAndEmptyPieces", macos, ".//./../Resources/", Pieces{"Quillora.app", "Contents", "Resources"}},
        LinkCase{"ToTheRoot", macos, "../../..", Pieces{}},
        LinkCase{"OutAndBackIn", macos, "../../../Quillora.app/Contents", Pieces{"Quillora.app", "Contents"}},
        LinkCase{"AboveTheRoot", macos, "../../../../etc", std::nullopt},
        LinkCase{"AboveTheRootOnTheWay", macos, "../../../../Quillora.app/Contents/MacOS", std::nullopt},
        LinkCase{"FromTheRootUp", Pieces{}, "..", std::nullopt},
        LinkCase{"FromTheRootDown", Pieces{}, "a/b", Pieces{"a", "b"}},
        LinkCase{"Absolute", macos, "/usr/bin/env", std::nullopt},
        LinkCase{"Empty", macos, "", std::nullopt},
        LinkCase{"OnlyADot", macos, ".", macos}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(DirectSaveNames, AProposedNameIsCutToItsLastComponentAndEmptyOrDotNamesAreRefused) {
    struct Case {
        std::string proposed;
        std::optional<std::string> name;
    };
    // The row with the zero byte shows the order: the name ends at that byte first, leaving "a";
    // taking the last component first would give "b". A trailing slash leaves an empty last
    // component, so "dir/" is refused and does not fall back to "dir".
    const Case cases[] = {
        {"Befund 1.pdf", "Befund 1.pdf"},
        {"../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a/b", "b"},
        {"..pdf", "..pdf"},
        {std::string("a\0/../b", 7), "a"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"dir/", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(paths::singleName(c.proposed), c.name) << c.proposed;
}

} // namespace
} // namespace quillora
