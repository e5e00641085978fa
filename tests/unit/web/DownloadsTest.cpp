#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "support/FileHelpers.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlatform.h"
#include "unit/web/WiredWindows.h"
#include "platform/PlatformError.h"
#include "platform/Task.h"
#include "texts/Texts.h"
#include "web/DownloadNames.h"
#include "web/WebWindows.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

struct NameCase {
    std::vector<std::string> existing;  // a trailing "/" makes a folder, a leading "@" a dangling symlink
    std::string name;
    std::string expected;
};

// Entries must not be empty, since their first and last characters are read. The text "taken" lets
// a test prove later that a file was left alone, and the links point to a name that is never
// created.
void populate(const fs::path& folder, const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        if (entry.back() == '/') fs::create_directories(folder / entry);
        else if (entry.front() == '@') fs::create_symlink(folder / "missing-target", folder / entry.substr(1));
        else test::writeFile(folder / entry, "taken");
    }
}

TEST(FreeName, Table) {
    // The number goes before the last extension and starts at 2, and the first gap is used: with
    // "x.pdf" and "x 3.pdf" taken, the answer is "x 2.pdf". A dot at the very start or end begins
    // no extension, so ".bashrc" becomes ".bashrc 2". Folders occupy a name just as files do.
    const std::vector<NameCase> cases = {
        {{}, "invoice.pdf", "invoice.pdf"},
        {{"invoice.pdf"}, "invoice.pdf", "invoice 2.pdf"},
        {{"x.pdf", "x 2.pdf", "x 3.pdf"}, "x.pdf", "x 4.pdf"},
        {{"x.pdf", "x 3.pdf"}, "x.pdf", "x 2.pdf"},
        {{"README"}, "README", "README 2"},
        {{"backup.tar.gz"}, "backup.tar.gz", "backup.tar 2.gz"},
        {{"a.pdf/"}, "a.pdf", "a 2.pdf"},
        {{".bashrc"}, ".bashrc", ".bashrc 2"},
        {{"archive."}, "archive.", "archive. 2"},
        {{"Rechnung ä.PDF"}, "Rechnung ä.PDF", "Rechnung ä 2.PDF"},
        // a dangling link does not exist for the test: the reservation below handles it
        {{"@d.pdf"}, "d.pdf", "d.pdf"},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        populate(folder.path(), c.existing);
        EXPECT_EQ(freeName(folder.path(), c.name), folder.path() / c.expected) << c.name;
    }
}

// The reservation creates the name it returns, and skips a dangling link that the test above sees as free.
TEST(ReserveName, CreatesTheFirstNameNothingOccupies) {
    const std::vector<NameCase> cases = {
        {{}, "invoice.pdf", "invoice.pdf"},
        {{"invoice.pdf"}, "invoice.pdf", "invoice 2.pdf"},
        {{"@d.pdf"}, "d.pdf", "d 2.pdf"},
        {{"a.pdf/", "a 2.pdf"}, "a.pdf", "a 3.pdf"},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        populate(folder.path(), c.existing);
        EXPECT_EQ(reserve(folder.path(), c.name), folder.path() / c.expected) << c.name;
        EXPECT_TRUE(fs::is_regular_file(folder.path() / c.expected)) << c.name;
        // Creating a file through the dangling link would bring its target into being, so the
        // target's absence shows that the link was skipped and not followed.
        EXPECT_FALSE(fs::exists(folder.path() / "missing-target")) << c.name;
        for (const auto& entry : c.existing) {
            // Folders and links hold no text of their own to compare.
            if (entry.back() != '/' && entry.front() != '@') {
                EXPECT_EQ(test::readFile(folder.path() / entry), "taken");
            }
        }
    }
    // A missing folder is no taken name: counting on would never find a free one, so the search
    // has to end with an error.
    test::TemporaryFolder folder;
    EXPECT_THROW(reserve(folder.path() / "missing", "x.pdf"), PlatformError);
}

// The members are built in this order and before SetUp runs. The platform must come before the
// windows that use it, and the downloads folder must be looked up when a download is decided, as
// the environment is not yet set when the windows are made.
class Downloads : public ::testing::Test {
protected:
    test::TemporaryFolder home;
    fs::path downloadsFolder;
    test::ScopedEnvironment environment;
    test::TestPlatform platform;
    std::shared_ptr<WebWindows> app = test::wiredWindows(platform, defaultServerAddress());

    void SetUp() override {
        environment.set("HOME", home.path().string());
        environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
        downloadsFolder = home.path() / "Heruntergeladen";
        // The file holds the text $HOME unexpanded, so the lookup has to replace it. The folder
        // itself is not created here.
        test::writeFile(home.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n");
    }

    // The callback writes to local variables, so it has to run before decideDestination returns,
    // and the count shows that it ran exactly once. An empty answer means that the download gets
    // no destination.
    std::optional<fs::path> decide(DownloadId id, const std::string& suggested) {
        std::optional<fs::path> answer;
        int calls = 0;
        app->decideDestination(id, suggested, [&](std::optional<fs::path> path) { answer = path; ++calls; });
        EXPECT_EQ(calls, 1);
        return answer;
    }
};

TEST_F(Downloads, SuggestedNamesLandAsOneFileInTheDownloadsFolder) {
    struct Case { std::string suggested; std::string expected; };
    const std::vector<Case> cases = {
        {"", "formular.pdf"},
        {"", "formular 2.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/brief.pdf", "brief.pdf"},
        {"dir/sub/", "formular 3.pdf"},
        {"..", "formular 4.pdf"},
        {".", "formular 5.pdf"},
        {"bad\nname\t.pdf", "bad_name_.pdf"},
        {"del\x7f\x1b[2J.pdf", "del__[2J.pdf"},
        {"Befund Müller.pdf", "Befund Müller.pdf"},
    };
    DownloadId id = 1;
    std::vector<fs::path> destinations;
    for (const auto& c : cases) {
        app->downloadDidStart(id, id);  // each from a press of its own
        auto destination = decide(id, c.suggested);
        ASSERT_TRUE(destination) << c.suggested;
        EXPECT_EQ(*destination, downloadsFolder / c.expected) << c.suggested;
        EXPECT_TRUE(fs::is_regular_file(*destination));
        destinations.push_back(*destination);
        ++id;
    }
    // Each download is remembered with its own file: finishing it shows that one.
    for (DownloadId finished = 1; finished < id; ++finished) app->downloadDidFinish(finished);
    EXPECT_EQ(platform.work.revealed, destinations);
    // nothing escaped the folder
    EXPECT_FALSE(fs::exists(home.path() / "passwd"));
    EXPECT_TRUE(platform.alerts.empty());
}

// Two downloads decided before either writes must not share a name, and no existing file is
// ever handed to the engine to overwrite.
TEST_F(Downloads, ReservationKeepsEveryExistingFile) {
    // Writing this file also creates the downloads folder, which the symlink below needs.
    test::writeFile(downloadsFolder / "r.pdf", "old");
    fs::create_symlink(home.path() / "elsewhere.pdf", downloadsFolder / "r 2.pdf");

    // "r.pdf" is a file and "r 2.pdf" a dangling link, so the first download gets 3. Its empty
    // file already exists when the second one asks, which therefore gets 4.
    auto first = decide(1, "r.pdf");
    auto second = decide(2, "r.pdf");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, downloadsFolder / "r 3.pdf");
    EXPECT_EQ(*second, downloadsFolder / "r 4.pdf");
    EXPECT_EQ(test::readFile(downloadsFolder / "r.pdf"), "old");
    EXPECT_FALSE(fs::exists(home.path() / "elsewhere.pdf"));
}

TEST_F(Downloads, MissingDownloadsFolderIsCreated) {
    // Without this the test could pass on a folder that was there before.
    ASSERT_FALSE(fs::exists(downloadsFolder));
    auto destination = decide(7, "a.pdf");
    ASSERT_TRUE(destination);
    EXPECT_EQ(*destination, downloadsFolder / "a.pdf");
}

TEST_F(Downloads, UnusableFolderIsReportedAndNothingIsRecorded) {
    test::writeFile(downloadsFolder, "a file where the folder should be");
    auto destination = decide(7, "a.pdf");
    EXPECT_FALSE(destination);
    app->downloadDidFinish(7);  // nothing was recorded, so nothing opens
    EXPECT_TRUE(platform.work.openedUrls.empty());
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].messageText, "Die Datei konnte nicht gespeichert werden.");
    EXPECT_EQ(platform.alerts[0].informativeText, Texts::get("download.noFolder"));
}

TEST_F(Downloads, FinishOpensAndRevealsOnce) {
    auto destination = decide(5, "Rechnung 1.pdf");
    ASSERT_TRUE(destination);
    app->downloadDidFinish(5);
    // The first finish used the entry up, and 99 was never decided. Both calls must pass silently,
    // without an alert.
    app->downloadDidFinish(5);
    app->downloadDidFinish(99);
    ASSERT_EQ(platform.work.openedUrls.size(), 1u);
    // The name contains a space, so the expected address comes from the same conversion and is not
    // spelled out by hand.
    EXPECT_EQ(platform.work.openedUrls[0], Url::fromFilePath(*destination));
    EXPECT_EQ(platform.work.revealed, std::vector<fs::path>{*destination});
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(Downloads, FailureAlertsOnceAndLeavesNoEntry) {
    auto unused = decide(1, "leer.pdf");
    auto partial = decide(2, "teil.pdf");
    ASSERT_TRUE(unused && partial);
    test::writeFile(*partial, "partly");

    app->downloadDidFail(1, "Verbindung verloren");
    app->downloadDidFinish(1);  // the engine reports a finish after a failure
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].messageText, "Die Datei konnte nicht gespeichert werden.");
    // The engine's English text stays in the log; the alert speaks one language.
    EXPECT_EQ(platform.alerts[0].informativeText, Texts::get("download.failedText"));
    EXPECT_EQ(platform.app.activations, 0);
    EXPECT_TRUE(platform.work.openedUrls.empty());
    EXPECT_FALSE(fs::exists(*unused));  // our empty reservation goes

    app->downloadDidFail(2, "Abgebrochen");
    EXPECT_EQ(test::readFile(*partial), "partly");  // what the engine wrote stays
    app->downloadDidFinish(2);
    EXPECT_TRUE(platform.work.openedUrls.empty());
    EXPECT_EQ(platform.alerts.size(), 2u);
}

// A write that failed on a full disk says so, in the tables' words.
TEST_F(Downloads, FailureOnAFullDiskSaysThereIsNoSpace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    fs::create_directories(downloadsFolder);
    Task::Result mounted = Task::run("/bin/mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", downloadsFolder.string()});
    ASSERT_EQ(mounted.status, 0) << mounted.output;
    auto destination = decide(3, "gross.pdf");
    ASSERT_TRUE(destination);
    {
        std::ofstream fill(*destination, std::ios::binary);
        std::string block(64 * 1024, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {}
    }
    app->downloadDidFail(3, "Error writing to file: No space left on device");
    Task::run("/bin/umount", {downloadsFolder.string()});
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].messageText, Texts::get("download.failed"));
    EXPECT_EQ(platform.alerts[0].informativeText, Texts::get("download.noSpace"));
}

// Repeats whole strings, so a character of several bytes is never split: 300 times "ä" is 600
// bytes.
std::string repeated(const std::string& piece, size_t times) {
    std::string result;
    for (size_t i = 0; i < times; ++i) result += piece;
    return result;
}

// A name longer than the file system takes is shortened to 255 bytes at a character's edge,
// keeping its extension and counter; the file really comes into being under that name.
TEST_F(Downloads, LongNamesAreShortenedToWhatTheFileSystemTakes) {
    struct Case { std::string suggested; std::string expected; };
    const std::string umlauts = repeated("ä", 300) + ".pdf";  // 604 bytes
    // The extension and the number are taken off the 255 bytes first, then whole characters fill
    // the rest. With ".pdf" 251 bytes remain, enough for 125 "ä" of two bytes each. With " 2.pdf"
    // it is 249, enough for 124, so the name must be cut again for each number. For the emoji, 1 +
    // 62 * 4 + 4 makes 253 bytes, and one more would be too many. The rows share a folder, hence
    // the numbers.
    const std::vector<Case> cases = {
        {umlauts, repeated("ä", 125) + ".pdf"},
        {umlauts, repeated("ä", 124) + " 2.pdf"},
        {umlauts, repeated("ä", 124) + " 3.pdf"},
        {repeated("a", 300), repeated("a", 255)},
        {repeated("a", 300), repeated("a", 253) + " 2"},
        {"x" + repeated("😀", 100) + ".txt", "x" + repeated("😀", 62) + ".txt"},
        {repeated("b", 251) + ".pdf", repeated("b", 251) + ".pdf"},  // exactly 255: kept
        {"a." + repeated("z", 300), "a." + repeated("z", 253)},          // no extension takes half a name
    };
    DownloadId id = 1;
    for (const auto& c : cases) {
        auto destination = decide(id++, c.suggested);
        ASSERT_TRUE(destination) << c.suggested;
        EXPECT_EQ(destination->filename().string(), c.expected) << c.suggested;
        EXPECT_LE(destination->filename().string().size(), 255u);
        EXPECT_TRUE(fs::is_regular_file(*destination));
    }
    EXPECT_TRUE(platform.alerts.empty());
}

// Only documents a practice receives open by themselves; everything is shown in the file manager.
TEST_F(Downloads, OnlyDocumentTypesOpenEverythingIsShown) {
    struct Case { std::string name; bool opens; };
    const std::vector<Case> cases = {
        {"befund.pdf", true},   {"Röntgen.JPG", true},  {"scan.png", true},   {"brief.docx", true},
        {"tabelle.ods", true},  {"notiz.txt", true},    {"liste.csv", true},  {"foto.heic", true},
        {"start.desktop", false}, {"setup.sh", false},  {"seite.html", false}, {"seite.htm", false},
        {"bild.svg", false},    {"tool.exe", false},    {"app.AppImage", false}, {"paket.deb", false},
        {"makro.docm", false},  {"README", false},      {".pdf", false},      {"befund.pdf.sh", false},
    };
    DownloadId id = 1;
    for (const auto& c : cases) {
        app->downloadDidStart(id, id);  // each from a press of its own
        auto destination = decide(id, c.name);
        ASSERT_TRUE(destination) << c.name;
        size_t opened = platform.work.openedUrls.size();
        app->downloadDidFinish(id++);
        EXPECT_EQ(platform.work.openedUrls.size(), opened + (c.opens ? 1 : 0)) << c.name;
        ASSERT_FALSE(platform.work.revealed.empty());
        EXPECT_EQ(platform.work.revealed.back(), *destination) << c.name;
    }
    EXPECT_EQ(platform.work.revealed.size(), cases.size());
}

// A page that starts downloads on its own gets them all saved but opens at most one; a press of
// the user's opens the download it starts.
TEST_F(Downloads, DownloadsWithoutAPressAreSavedAndOpenAtMostOnce) {
    std::vector<fs::path> saved;
    for (DownloadId id = 1; id <= 20; ++id) {
        app->downloadDidStart(id, 0);
        auto destination = decide(id, "Rechnung.pdf");
        ASSERT_TRUE(destination);
        saved.push_back(*destination);
    }
    for (DownloadId id = 1; id <= 20; ++id) app->downloadDidFinish(id);
    EXPECT_EQ(platform.work.openedUrls.size(), 1u);
    EXPECT_EQ(platform.work.revealed.size(), 1u);
    for (const auto& file : saved) EXPECT_TRUE(fs::is_regular_file(file)) << file;

    // The user's press: its download opens; a second one of the same press does not.
    app->downloadDidStart(30, 7);
    app->downloadDidStart(31, 7);
    ASSERT_TRUE(decide(30, "Befund.pdf"));
    ASSERT_TRUE(decide(31, "Befund.pdf"));
    app->downloadDidFinish(30);
    app->downloadDidFinish(31);
    EXPECT_EQ(platform.work.openedUrls.size(), 2u);
    EXPECT_EQ(platform.work.revealed.size(), 2u);
}

} // namespace
} // namespace quillora
