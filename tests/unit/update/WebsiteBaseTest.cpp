#include <gtest/gtest.h>
#include <unistd.h>
#include <map>
#include "StageTestSupport.h"
#include "support/OddFiles.h"
#include "support/RecordingLog.h"
#include "base/Configuration.h"
#include "update/Updater.h"

namespace quillora::test::stage {
namespace {

// No value means that the source is missing, while an empty string is a source that is there but
// holds nothing. Both must fall through to the next one.
struct BaseCase {
    std::optional<std::string> environment;
    std::optional<std::string> file;
    std::optional<std::string> infoKey;
    std::string expected;
};

TEST(WebsiteBase, FirstSourceWithACleanedValueWins) {
    const BaseCase cases[] = {
        {"example.org/", "file.example", "plist.example", "https://example.org"},
        {"  http://127.0.0.1:9000///\n", std::nullopt, std::nullopt, "http://127.0.0.1:9000"},
        {"https://a.example/sub/", std::nullopt, std::nullopt, "https://a.example/sub"},
        {" \t\n", "file.example/\n", "plist.example", "https://file.example"},
        {"///", "  \n", "https://plist.example//", "https://plist.example"},
        {std::nullopt, std::nullopt, "plist.example", "https://plist.example"},
        {std::nullopt, std::nullopt, " / ", config::fallbackWebsite},
        {std::nullopt, std::nullopt, std::nullopt, config::fallbackWebsite},
        {"", "", "", config::fallbackWebsite},
        {"ftp://odd.example", std::nullopt, std::nullopt, "ftp://odd.example"},
        {"host:8080/", std::nullopt, std::nullopt, "https://host:8080"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so a website.url written for one row is not found by the next.
        TemporaryFolder temp;
        ScopedEnvironment environment;
        environment.set("ORVIK_WEBSITE_BASE", c.environment);
        environment.set("HOME", (temp.path() / "home").string());
        // Without a value not even the home folder is created, so the lookup must also cope with a
        // missing path.
        if (c.file) writeFile(temp.path() / "home/Library/Application Support/Orvik/Quillora/website.url", *c.file);
        fs::path app = temp.path() / "Quillora.app";
        writeFile(app / "Contents/Info.plist", infoPlist("1.0.0", "0", c.infoKey));
        MainBundle bundle(app);
        EXPECT_EQ(Updater::websiteBase(), c.expected)
            << c.environment.value_or("-") << " | " << c.file.value_or("-") << " | " << c.infoKey.value_or("-");
    }
}

// The three calls run in one process with a change before the second and the third, so a
// remembered answer would fail here.
TEST(WebsiteBase, AnUnreadableFileCountsAsAbsentAndChangesTakeEffectAtOnce) {
    TemporaryFolder temp;
    ScopedEnvironment environment;
    environment.set("ORVIK_WEBSITE_BASE", std::nullopt);
    environment.set("HOME", (temp.path() / "home").string());
    fs::path file = temp.path() / "home/Library/Application Support/Orvik/Quillora/website.url";
    fs::create_directories(file);  // a folder where the file should be
    fs::path app = temp.path() / "Quillora.app";
    writeFile(app / "Contents/Info.plist", infoPlist("1.0.0", "0", "plist.example"));
    MainBundle bundle(app);
    EXPECT_EQ(Updater::websiteBase(), "https://plist.example");

    // The path must be free before a file can take the folder's name.
    fs::remove(file);
    writeFile(file, "file.example");
    EXPECT_EQ(Updater::websiteBase(), "https://file.example");
    environment.set("ORVIK_WEBSITE_BASE", "env.example");
    EXPECT_EQ(Updater::websiteBase(), "https://env.example");
}

// The file is another program's: whatever lies there, the check neither waits nor reads without end.
TEST(WebsiteBase, AnOddFileCountsAsAbsent) {
    for (const OddFile& odd : oddFiles()) {
        SCOPED_TRACE(odd.name);
        TemporaryFolder temp;
        ScopedEnvironment environment;
        environment.set("ORVIK_WEBSITE_BASE", std::nullopt);
        environment.set("HOME", (temp.path() / "home").string());
        fs::path file = temp.path() / "home/Library/Application Support/Orvik/Quillora/website.url";
        fs::create_directories(file.parent_path());
        odd.make(file);
        fs::path app = temp.path() / "Quillora.app";
        writeFile(app / "Contents/Info.plist", infoPlist("1.0.0", "0", "plist.example"));
        MainBundle bundle(app);
        RecordingLog log;
        EXPECT_EQ(Updater::websiteBase(), "https://plist.example");
        // The log says why; root reads the unreadable file, which is empty.
        const std::map<std::string, std::string> why{{"HugeSparseFile", "too large"},
                                                     {"Unreadable", geteuid() == 0 ? "" : "no permission"}};
        std::string reason = why.count(odd.name) ? why.at(odd.name) : "no regular file";
        if (reason.empty())
            EXPECT_FALSE(log.has(LogLevel::warning, "update", "the website file is ignored"));
        else
            EXPECT_TRUE(log.has(LogLevel::warning, "update", "the website file is ignored: " + reason));
    }
}

TEST(InstalledVersion, ShortVersionWithTheBuildUnlessItIsZero) {
    // The columns are short version, build and expected text. Only the build "0" is dropped, "1.0"
    // is kept, and a missing short version counts as 0.0.0, so build 3 alone gives "0.0.0+3".
    const std::tuple<std::optional<std::string>, std::optional<std::string>, std::string> cases[] = {
        {"2.4.1", "7", "2.4.1+7"},
        {"2.4.1", "0", "2.4.1"},
        {"2.4.1", std::nullopt, "2.4.1"},
        {std::nullopt, "3", "0.0.0+3"},
        {std::nullopt, std::nullopt, "0.0.0"},
        {"2.4.1", "1.0", "2.4.1+1.0"},
    };
    for (const auto& [shortVersion, build, expected] : cases) {
        TemporaryFolder temp;
        std::string plist = "<plist version=\"1.0\"><dict>";
        // A key without a value is left out altogether, which tests a missing key and not an empty
        // string.
        if (shortVersion) plist += "<key>CFBundleShortVersionString</key><string>" + *shortVersion + "</string>";
        if (build) plist += "<key>CFBundleVersion</key><string>" + *build + "</string>";
        plist += "</dict></plist>";
        writeFile(temp.path() / "Quillora.app/Contents/Info.plist", plist);
        MainBundle bundle(temp.path() / "Quillora.app");
        EXPECT_EQ(Updater::current(), expected);
    }
}

TEST(UpdateRoot, IsBelowTheCachesFolder) {
    TemporaryFolder temp;
    ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (temp.path() / "cache").string());
    EXPECT_EQ(Updater::updateRoot(), temp.path() / "cache/de.orvik.quillora/update");
}

} // namespace
} // namespace quillora::test::stage
