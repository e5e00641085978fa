#include <gtest/gtest.h>
#include "server/ServerExit.h"

namespace quillora {
namespace {

TEST(ServerExit, KeepsTheLastLinesBoundedAndOnOneLine) {
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    } cases[] = {
        {"Nothing", "", ""},
        {"BlankLinesOnly", "\n\r\n\n", ""},
        {"OneLineWithoutFeed", "address in use", "address in use"},
        {"LastFiveOfSeven", "1\n2\n3\n4\n5\n6\n7\n", "3 | 4 | 5 | 6 | 7"},
        {"ControlCharactersDropped", "\x1b[31mred\x1b[0m\tend\n", "[31mred[0mend"},
        {"LongLineCut", std::string(500, 'x') + "\n", std::string(200, 'x')},
        // A cut inside a two-byte character drops the whole character.
        {"CutKeepsWholeCharacters", std::string(199, 'x') + "\xc3\xa4" + "\n", std::string(199, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(ServerExit::lastLines(c.output), c.expected) << c.name;
}

TEST(ServerExit, MessageSaysHowItEndedAndWhatItWroteLast) {
    EXPECT_EQ(ServerExit::message("exited with status 3", "a\nb\n"),
              "the bundled server exited with status 3; its last error output: a | b");
    EXPECT_EQ(ServerExit::message("was ended by signal 9 (Killed)", ""),
              "the bundled server was ended by signal 9 (Killed); it wrote no error output");
}

} // namespace
} // namespace quillora
