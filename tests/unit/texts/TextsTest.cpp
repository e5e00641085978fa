/*
 * Checks the application's text tables from two sides: what they hold, and how a text is looked up
 * and filled in. A scan reads the source files as plain text, collects the keys they name and
 * requires each in the German and the English table; a second comparison keeps the two tables
 * equal in keys and placeholders. Fixed rows then pin single texts and the fallback order. The
 * parameterised cases at the end run small sets of key and arguments through the lookup and
 * compare the filled result.
 */
#include <gtest/gtest.h>
#include <ostream>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "support/FileHelpers.h"
#include "texts/Texts.h"

namespace quillora {
namespace {

// Every source file of the application, read once.
std::vector<std::string> applicationSources() {
    std::vector<std::string> sources;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUILLORA_SOURCE_DIR "/src")) {
        auto extension = entry.path().extension();
        // Only .cpp and .h files count, so a key named solely in a file of another kind is not
        // checked.
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) sources.push_back(test::readFile(entry.path()));
    }
    return sources;
}

// The part before the first dot of every key: "menu", "update", "error", ...
std::set<std::string> keyGroups() {
    std::set<std::string> groups;
    for (const auto& [key, text] : Texts::de()) groups.insert(key.substr(0, key.find('.')));
    return groups;
}

// Keys the code names: the argument of every Texts::get("...") and every literal shaped like a
// key of a known group, since some keys are kept in constants or passed along before the lookup.
std::set<std::string> keysUsedByTheCode() {
    // The raw strings need the delimiter re because the patterns themselves contain a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    const std::regex lookup(R"re(Texts::get\("([^"]+)")re");
    const std::regex literal(R"re("([a-z]+)\.([A-Za-z]+)")re");
    const std::set<std::string> groups = keyGroups();
    std::set<std::string> keys;
    for (const std::string& source : applicationSources()) {
        for (std::sregex_iterator it(source.begin(), source.end(), lookup), end; it != end; ++it) keys.insert((*it)[1]);
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
            // A literal such as "menu.quit" counts because menu is a group, while a file name like
            // "notes.txt" drops out unless some key starts with notes. Keys found inside
            // Texts::get are taken without this filter, so a misspelled group there is still
            // reported.
            if (groups.contains((*it)[1])) keys.insert((*it)[1].str() + "." + (*it)[2].str());
        }
    }
    return keys;
}

// A multiset, so the number of uses matters but the order does not: "{0} of {1}" matches "{1}:
// {0}", while "{0} {0}" does not match "{0}".
std::multiset<std::string> placeholders(const std::string& text) {
    const std::regex placeholder(R"(\{[0-9]+\})");
    std::multiset<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) found.insert(it->str());
    return found;
}

TEST(Texts, ConcurrentFirstUseBuildsOneConsistentTable) {
    // Declared first so that it runs first: the tables are built on first use; many threads asking at once must all see the full table.
    std::vector<std::thread> threads;
    // Sized before the threads start: each writes only its own element, and the vector never
    // reallocates under them.
    std::vector<std::string> results(16);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = Texts::get("menu.install", {std::to_string(i)}); });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], "Update auf " + std::to_string(i) + " installieren");
}

TEST(Texts, EveryKeyTheCodeUsesIsInBothLanguages) {
    const std::set<std::string> used = keysUsedByTheCode();
    // The scan itself must see the keys, or this test proves nothing.
    ASSERT_TRUE(used.contains("menu.quit"));
    ASSERT_TRUE(used.contains("shell.quickAction"));
    ASSERT_TRUE(used.contains("calendar.previewTitle"));
    for (const std::string& key : used) {
        EXPECT_TRUE(Texts::de().contains(key)) << key << " has no German text";
        EXPECT_TRUE(Texts::en().contains(key)) << key << " has no English text";
    }
}

TEST(Texts, BothLanguagesHoldTheSameKeysWithTheSamePlaceholdersAndNoEmptyText) {
    std::set<std::string> german, english;
    for (const auto& [key, text] : Texts::de()) german.insert(key);
    for (const auto& [key, text] : Texts::en()) english.insert(key);
    EXPECT_EQ(german, english);
    for (const auto& [key, text] : Texts::de()) {
        EXPECT_FALSE(text.empty()) << key;
        auto other = Texts::en().find(key);
        // The key comparison above has already reported a key without an English text; going on
        // avoids reading through end().
        if (other == Texts::en().end()) continue;
        EXPECT_FALSE(other->second.empty()) << key;
        EXPECT_EQ(placeholders(text), placeholders(other->second)) << key;
    }
}

TEST(Texts, LanguageIsGermanAndTextsOthersRelyOnStayAsWritten) {
    EXPECT_EQ(Texts::language(), "de");
    struct Row {
        const char* key;
        const char* german;
        const char* english;
    };
    // The quit item's name is fixed by the platform's conventions, the update item shows the
    // version, and the file-manager entries are found again by their titles.
    const Row rows[] = {
        {"menu.quit", "Beenden", "Quit"},
        {"menu.install", "Update auf {0} installieren", "Install update {0}"},
        {"shell.quickAction", "Mit Orvik signieren", "Sign with Orvik"},
        {"shell.printService", "An Orvik senden", "Send to Orvik"},
        {"call.title", "Support-Anruf \u00b7 Quillora", "Support call \u00b7 Quillora"},
    };
    for (const Row& row : rows) {
        // get uses the current language and lookup the one it is given, so English is checked
        // without switching. Called without arguments, both leave {0} in the text.
        EXPECT_EQ(Texts::get(row.key), row.german) << row.key;
        EXPECT_EQ(Texts::lookup("en", row.key), row.english) << row.key;
    }
}

TEST(Texts, LookupFallsBackToGermanThenToTheKey) {
    // An unknown language uses the German table; a key in no table comes back as itself.
    EXPECT_EQ(Texts::lookup("fr", "menu.quit"), "Beenden");
    EXPECT_EQ(Texts::lookup("en", "no.such.key"), "no.such.key");
    EXPECT_EQ(Texts::get("no.such.key"), "no.such.key");
    // Keys are case-sensitive.
    EXPECT_EQ(Texts::get("Menu.Quit"), "Menu.Quit");
}

struct Substitution {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits and underscores.
    const char* name;
    // May also be a text of its own: an unknown key comes back as itself and is filled like any
    // other text.
    std::string key;
    std::vector<std::string> arguments;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Substitution; without it a failing case would be printed as raw bytes.
void PrintTo(const Substitution& c, std::ostream* out) {
    *out << c.key << " with";
    for (const std::string& argument : c.arguments) *out << " [" << argument << "]";
    *out << " gives " << c.expected;
}

class TextsSubstitution : public ::testing::TestWithParam<Substitution> {};

// Turns the vector into the braced lists that Texts::get is called with. Four is the upper limit:
// a fifth argument in a case would be dropped without notice.
std::string lookUp(const std::string& key, const std::vector<std::string>& arguments) {
    switch (arguments.size()) {
    case 0: return Texts::get(key);
    case 1: return Texts::get(key, {arguments[0]});
    case 2: return Texts::get(key, {arguments[0], arguments[1]});
    case 3: return Texts::get(key, {arguments[0], arguments[1], arguments[2]});
    default: return Texts::get(key, {arguments[0], arguments[1], arguments[2], arguments[3]});
    }
}

TEST_P(TextsSubstitution, FillsPlaceholdersLiterallyInArgumentOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(lookUp(c.key, c.arguments), c.expected);
}

// Filling is one pass over the original text, and inserted values are not read again. With
// "{1}-{0}" and the arguments "{1}" and "{0}", the first placeholder gives "{0}" and the second
// "{1}", so the result is "{0}-{1}"; replacing {0} and then {1} in the whole string would end in
// "{0}-{0}". A position past the arguments stays as written: "{1}{10}" with "a" and "b" gives
// "b{10}".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextsSubstitution,
    ::testing::Values(
        Substitution{"Version", "menu.install", {"2.4.0"}, "Update auf 2.4.0 installieren"},
        Substitution{"ToolName", "error.tool", {"zipinfo"}, "zipinfo ist fehlgeschlagen."},
        Substitution{"NoArgumentKeepsPlaceholder", "menu.install", {}, "Update auf {0} installieren"},
        Substitution{"SurplusArgumentsIgnored", "error.missing", {"Contents", "x", "y"}, "Im Paket fehlt Contents."},
        Substitution{"UnknownKeyIsFilledToo", "{0} and {1} and {0}", {"a", "b"}, "a and b and a"},
        Substitution{"LaterPlaceholderInArgumentIsNotFilled", "{0}", {"x{1}y", "Z"}, "x{1}y"},
        Substitution{"ArgumentsAreFilledInTextOrderNotArgumentOrder", "{1}-{0}", {"{1}", "{0}"}, "{0}-{1}"},
        Substitution{"EarlierPlaceholderInLaterArgumentStays", "{1}", {"A", "{0}"}, "{0}"},
        Substitution{"NoPatternMeaning", "error.unsafePath", {"$1 \\0 .*"}, "Unsicherer Pfad im Paket: $1 \\0 .*"},
        Substitution{"ValueContainingOwnPlaceholderIsNotRescanned", "{0}{0}", {"{0}"}, "{0}{0}"},
        Substitution{"EmptyArgumentRemovesPlaceholder", "[{0}]", {""}, "[]"},
        Substitution{"TwoDigitPositionIsNotConfusedWithOne", "{1}{10}", {"a", "b"}, "b{10}"},
        Substitution{"LeadingZeroIsNotAPosition", "{01}{1}", {"a", "b"}, "{01}b"},
        Substitution{"BraceBeforePlaceholderStays", "{{0}}", {"a"}, "{a}"},
        Substitution{"UnclosedPlaceholderStays", "{0", {"a"}, "{0"},
        Substitution{"NonAsciiValue", "menu.install", {"2.5.0+ß"}, "Update auf 2.5.0+ß installieren"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quillora
