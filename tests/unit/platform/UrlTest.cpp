#include <gtest/gtest.h>
#include <ostream>
#include "support/TestNames.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace quillora {
namespace {

using Opt = std::optional<std::string>;

// One row of the accessor table. Rows are written positionally, so reordering fields here would
// silently shift values between members of the same type, such as scheme and host.
struct Parts {
    // Serves as the input, as the expected string() and as the source of the test name.
    const char* text;
    Opt scheme;
    Opt host;
    std::optional<int> port;
    Opt user;
    Opt password;
    bool query;
    bool fragment;
    // The decoded path without one trailing slash: "/a/b/" is expected as "/a/b" and "/a//" as
    // "/a/", while a lone "/" stays.
    std::string path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Parts;
// without it a failing row would be printed as raw bytes.
void PrintTo(const Parts& parts, std::ostream* out) { *out << parts.text; }

class UrlParts : public ::testing::TestWithParam<Parts> {};

TEST_P(UrlParts, AccessorsReportThePartsAsWritten) {
    const Parts& expected = GetParam();
    auto url = Url::parse(expected.text);
    ASSERT_TRUE(url) << expected.text;
    // The text comes back unchanged even where an accessor decodes: "p%40ss" stays in string()
    // although password() gives "p@ss".
    EXPECT_EQ(url->string(), expected.text);
    EXPECT_EQ(url->scheme(), expected.scheme);
    EXPECT_EQ(url->host(), expected.host);
    EXPECT_EQ(url->port(), expected.port);
    EXPECT_EQ(url->user(), expected.user);
    EXPECT_EQ(url->password(), expected.password);
    EXPECT_EQ(url->hasQuery(), expected.query);
    EXPECT_EQ(url->hasFragment(), expected.fragment);
    EXPECT_EQ(url->path(), expected.path);
}

// Converts to an empty optional of either type, so it fits the port as well as the string fields.
const auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParts,
    ::testing::Values(
        Parts{"http://127.0.0.1:8765/", "http", "127.0.0.1", 8765, none, none, false, false, "/"},
        // Host keeps its case; the port is only reported when written, also the default one.
        Parts{"http://LocalHost/a/b/", "http", "LocalHost", none, none, none, false, false, "/a/b"},
        Parts{"https://example.test:443/x", "https", "example.test", 443, none, none, false, false, "/x"},
        Parts{"http://h:/p", "http", "h", none, none, none, false, false, "/p"},
        Parts{"http://[::1]:8080/x", "http", "::1", 8080, none, none, false, false, "/x"},
        Parts{"http://u:p%40ss@h/", "http", "h", none, "u", "p@ss", false, false, "/"},
        Parts{"http://127.0.0.1@evil.test:8765/", "http", "evil.test", 8765, "127.0.0.1", none, false, false, "/"},
        Parts{"http://h/a?", "http", "h", none, none, none, true, false, "/a"},
        Parts{"http://h/a#", "http", "h", none, none, none, false, true, "/a"},
        Parts{"http://h/a?q=1#f", "http", "h", none, none, none, true, true, "/a"},
        Parts{"http://h", "http", "h", none, none, none, false, false, ""},
        Parts{"http://h?x", "http", "h", none, none, none, true, false, ""},
        Parts{"http://h/a%20b/%C3%A4", "http", "h", none, none, none, false, false, "/a b/\xC3\xA4"},
        // An encoded slash at the end is part of the name, not a trailing slash.
        Parts{"http://h/dir%2F", "http", "h", none, none, none, false, false, "/dir/"},
        Parts{"http://h/a//", "http", "h", none, none, none, false, false, "/a/"},
        // A stray "%" is kept as written.
        Parts{"http://h/a%zz", "http", "h", none, none, none, false, false, "/a%zz"},
        Parts{"http:///x", "http", none, none, none, none, false, false, "/x"},
        Parts{"file:///tmp/a%20b", "file", none, none, none, none, false, false, "/tmp/a b"},
        Parts{"about:blank", "about", none, none, none, none, false, false, "blank"},
        Parts{"mailto:someone@example.test", "mailto", none, none, none, none, false, false, "someone@example.test"}),
    [](const auto& row) { return test::rowName(row.index, row.param.text); });

// Port 99999 is above 65535, the highest a port can be. The NUL case passes its length because a
// plain literal would end at the NUL: 22 characters before it, the NUL, and 11 after make 34.
TEST(Url, RejectsTextThatIsNoAbsoluteUrl) {
    for (std::string text : {"", "/relative/path", "no scheme", "http://h:99999/", "://x"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
    // Nothing may hide behind a NUL that the parser would not read.
    EXPECT_FALSE(Url::parse(std::string("http://127.0.0.1:8765/\0@evil.test/", 34)));
}

TEST(Url, SchemeIsReportedLowerCase) {
    EXPECT_EQ(Url::parse("HTTP://h/")->scheme(), "http");
}

// "#", "?" and "%" must be encoded, or the rest of a file name would read as a fragment, a query
// or an escape. That is why the loop also expects neither query nor fragment.
TEST(Url, FilePathsRoundTripThroughFileUrls) {
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"/tmp/plain.pdf", "file:///tmp/plain.pdf"},
        {"/tmp/with blank.pdf", "file:///tmp/with%20blank.pdf"},
        {"/tmp/quote\"and'.pdf", "file:///tmp/quote%22and'.pdf"},
        {"/tmp/Bef\xC3\xBCnd.pdf", "file:///tmp/Bef%C3%BCnd.pdf"},
        {"/tmp/a#b?c%d.pdf", "file:///tmp/a%23b%3Fc%25d.pdf"},
    };
    for (const Case& item : cases) {
        Url url = Url::fromFilePath(item.path);
        EXPECT_EQ(url.string(), item.url);
        EXPECT_TRUE(url.isFile());
        EXPECT_EQ(url.filePath(), item.path);
        EXPECT_EQ(url.localFilePath(), std::filesystem::path(item.path));
        EXPECT_FALSE(url.hasQuery()) << item.path;
        EXPECT_FALSE(url.hasFragment()) << item.path;
    }
}

// Only an absolute path of this machine may become a file argument; every other form names no file
// here, or another file than the one it seems to name.
TEST(Url, LocalFilePathOnlyForAbsoluteLocalFiles) {
    // An empty path means that localFilePath() must refuse the URL.
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    // Decoding "%2F" would turn the single name "a%2Fb.pdf" into b.pdf inside a folder a, and a
    // decoded NUL would end the path early in C file calls.
    const Case cases[] = {
        {"file:///tmp/a%20b.pdf", "/tmp/a b.pdf"},
        {"file://localhost/tmp/a.pdf", "/tmp/a.pdf"},
        {"FILE:///tmp/a.pdf", "/tmp/a.pdf"},
        {"file:/tmp/a.pdf", "/tmp/a.pdf"},
        {"file:///tmp/100%25.pdf", "/tmp/100%.pdf"},
        {"file:relative.pdf", std::nullopt},
        {"file:--x", std::nullopt},
        {"file:///tmp/a%00b.pdf", std::nullopt},
        {"file:///tmp/a%2Fb.pdf", std::nullopt},
        {"file:///tmp/a%2fb.pdf", std::nullopt},
        {"file://otherhost/x", std::nullopt},
        {"file://user@localhost/x", std::nullopt},
        {"file://localhost:21/x", std::nullopt},
        {"file:///tmp/a.pdf?b", std::nullopt},
        {"file:///tmp/a.pdf#b", std::nullopt},
        {"https://example.invalid/a.pdf", std::nullopt},
    };
    for (const Case& item : cases) {
        std::optional<Url> url = Url::parse(item.url);
        // Even the refused rows must parse, so an empty result below comes from localFilePath()
        // and not from the parser.
        ASSERT_TRUE(url) << item.url;
        std::optional<std::filesystem::path> path = url->localFilePath();
        // Compared as strings because path equality works element by element and would let
        // "/tmp//a" pass for "/tmp/a".
        EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, item.path) << item.url;
    }
}

// The expected path is built from the working directory at run time, so the test does not depend
// on where it is started.
TEST(Url, FileUrlOfRelativePathIsAbsolute) {
    Url url = Url::fromFilePath("relative.pdf");
    EXPECT_EQ(url.filePath(), std::filesystem::current_path() / "relative.pdf");
}

TEST(Url, AppendingPathComponent) {
    struct Case {
        const char* base;
        const char* component;
        const char* result;  // nullptr: the parts make no URL
    };
    const Case cases[] = {
        {"http://127.0.0.1:8765/", "v1/onboarding", "http://127.0.0.1:8765/v1/onboarding"},
        {"http://127.0.0.1:8765/", "anzeige", "http://127.0.0.1:8765/anzeige"},
        {"http://127.0.0.1:8765", "anzeige", "http://127.0.0.1:8765/anzeige"},
        {"https://www.example.test/base", "versions.json", "https://www.example.test/base/versions.json"},
        {"https://www.example.test/base/", "versions.json", "https://www.example.test/base/versions.json"},
        {"http://h/a?q=1#f", "b", "http://h/a/b?q=1#f"},
        {"http://h/", "a b?#%", "http://h/a%20b%3F%23%25"},
        {"http://u:p@[::1]:8/", "x", "http://u:p@[::1]:8/x"},
        {"file:///tmp/dir", "f\xC3\xA4.pdf", "file:///tmp/dir/f%C3%A4.pdf"},
        // The parser folds "/er/.." away; a path that then starts with "//" needs a host.
        {"s:/er/..//", "x", nullptr},
        {"s:/er/..//", "", nullptr},
        // Without a host, a component starting "/" would make the path start "//".
        {"s:", "/x", nullptr},
        {"mailto:", "/", nullptr},
        // Read laxly (the port is no number), the path after the host does not start with "/".
        {"hp://127.1:876;/", "ig", nullptr},
    };
    for (const Case& item : cases) {
        auto base = Url::parse(item.base);
        ASSERT_TRUE(base) << item.base;
        auto joined = base->appendingPathComponent(item.component);
        if (item.result) {
            ASSERT_TRUE(joined) << item.base << " + " << item.component;
            EXPECT_EQ(joined->string(), item.result) << item.base << " + " << item.component;
        } else {
            EXPECT_FALSE(joined) << item.base << " + " << item.component << " gave " << joined->string();
        }
    }
}

// A hex escape takes in all hex digits that follow it. "\xBCnd" ends in time because "n" is none;
// a name going on with a to f or a digit would need a split literal.
TEST(Url, AppendedComponentDecodesBack) {
    auto url = Url::parse("http://h/")->appendingPathComponent("Bef\xC3\xBCnd 1.pdf");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/Bef\xC3\xBCnd 1.pdf");
}

// The umlaut changes from C3 84 to C3 A4, which lowercasing ASCII bytes alone would miss.
TEST(Text, LowercasedCoversUnicode) {
    EXPECT_EQ(lowercased("LocalHost"), "localhost");
    EXPECT_EQ(lowercased("\xC3\x84RZTE"), "\xC3\xA4rzte");  // ÄRZTE
    EXPECT_EQ(lowercased(""), "");
    // Bytes that are not UTF-8 keep everything but ASCII letters unchanged.
    EXPECT_EQ(lowercased("AB\xFF"), "ab\xFF");
}

} // namespace
} // namespace quillora
