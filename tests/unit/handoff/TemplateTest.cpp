/*
 * Checks that Template::fill replaces @NAME@ marks with the given values in a single pass and
 * leaves unknown names and lone @ signs untouched.
 */
#include <gtest/gtest.h>
#include "handoff/Template.h"

namespace quillora {
namespace {

TEST(Template, FillsEverySlotOnceAndLeavesTheRest) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"exec @TOOL@ --gui", "exec 'x' --gui"},
        {"@TOOL@@TOOL@", "'x''x'"},
        {"Name=@TITLE@\nExec=@TOOL@ %F\n", "Name=Sign @TOOL@\nExec='x' %F\n"},  // a value is never filled in turn
        {"mail@example.invalid", "mail@example.invalid"},
        {"a @ b @TOOL@", "a @ b 'x'"},
        {"@UNKNOWN@ @TOOL@", "@UNKNOWN@ 'x'"},
        {"trailing @", "trailing @"},
        {"", ""},
    };
    // TITLE itself contains @TOOL@, so a second pass would show up as "Name=Sign 'x'".
    for (const Case& c : cases)
        EXPECT_EQ(Template::fill(c.text, {{"TOOL", "'x'"}, {"TITLE", "Sign @TOOL@"}}), c.expected) << c.text;
}

} // namespace
} // namespace quillora
