#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include "support/FileHelpers.h"
#include "support/OddFiles.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "platform/Files.h"
#include "platform/PlatformError.h"

namespace quillora {
namespace {

using test::readFile;
using test::TemporaryFolder;

// Points HOME and the XDG variables at a test folder for the life of the object.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& home) {
        // Values from the environment of whoever runs the tests would otherwise win over HOME, as
        // the absolute XDG_CACHE_HOME does in the first test below.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) environment_.set(name, std::nullopt);
        environment_.set("HOME", home.string());
    }

private:
    test::ScopedEnvironment environment_;
};

TEST(Files, FoldersFollowHomeAndXdgVariables) {
    TemporaryFolder home;
    ScopedHome scoped(home.path());
    EXPECT_EQ(files::home(), home.path());
    EXPECT_EQ(files::caches(), home.path() / ".cache");
    EXPECT_EQ(files::dataHome(), home.path() / ".local/share");
    setenv("XDG_CACHE_HOME", "/elsewhere/cache", 1);
    // The XDG base directory rules count a relative path as invalid, so this value is ignored and
    // the folder under HOME still holds.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(files::caches(), "/elsewhere/cache");
    EXPECT_EQ(files::dataHome(), home.path() / ".local/share");
}

TEST(Files, DownloadsFolderComesFromUserDirs) {
    TemporaryFolder home;
    ScopedHome scoped(home.path());
    struct Case {
        const char* dirs;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", (home.path() / "Herunterladen").string()},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n  XDG_DOWNLOAD_DIR = \"/data/Eing\\\"ang\"\n",
         "/data/Eing\"ang"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Mit Leerzeichen/\xC3\x9C\"\n", (home.path() / "Mit Leerzeichen/\xC3\x9C").string()},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", home.path().string()},
        // Not a usable setting: the usual folder.
        {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", (home.path() / "Downloads").string()},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", (home.path() / "Downloads").string()},
        {"XDG_DOWNLOAD_DIRX=\"/wrong/key\"\n", (home.path() / "Downloads").string()},
        {"", (home.path() / "Downloads").string()},
    };
    for (const Case& item : cases) {
        // Each row replaces the same file, so a downloads() that kept an earlier answer would fail
        // at the second row.
        home.write(".config/user-dirs.dirs", item.dirs);
        EXPECT_EQ(files::downloads(), std::filesystem::path(item.expected)) << item.dirs;
    }

    // With XDG_CONFIG_HOME set, user-dirs.dirs is looked up there, while $HOME inside it still
    // means the home folder. The file under home is empty by now (the last row), so reading that
    // one would give "Downloads".
    TemporaryFolder config;
    config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/FromXdgConfig\"\n");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(files::downloads(), home.path() / "FromXdgConfig");
}

TEST(Files, ReadGivesNothingForWhatIsNoReadableFile) {
    TemporaryFolder folder;
    // The explicit length 3 keeps the zero byte; built from the literal alone, the string would
    // end after "a".
    auto file = folder.write("data", std::string("a\0b", 3));
    EXPECT_EQ(files::read(file), std::string("a\0b", 3));
    EXPECT_FALSE(files::read(folder / "missing"));
    // Linux lets a folder be opened for reading and fails only at the read itself, so a successful
    // open does not yet prove a readable file.
    EXPECT_FALSE(files::read(folder.path()));
}

TEST(Files, ReadWithALimitRefusesOnlyLargerFiles) {
    TemporaryFolder folder;
    auto file = folder.write("data", "12345");
    // The limit is inclusive: 5 bytes pass with a limit of 5 or 6. With 4 the result is nothing,
    // not the first 4 bytes.
    EXPECT_EQ(files::read(file, 5), "12345");
    EXPECT_EQ(files::read(file, 6), "12345");
    EXPECT_FALSE(files::read(file, 4));
    // An empty file gives an empty string, which is a result and differs from the nothing of a
    // missing file.
    EXPECT_EQ(files::read(folder.write("empty", ""), 0), "");
    EXPECT_FALSE(files::read(folder / "missing", 5));
}

// Reads on a thread whose file access is checked as an ordinary user (root may read anything).
std::optional<std::string> readAsOrdinaryUser(const std::filesystem::path& file, files::Links links) {
    std::optional<std::string> result;
    std::thread reader([&] {
        // On Linux setfsuid changes the file access identity of the calling thread alone. The
        // test's own thread therefore keeps its rights to create and remove files, which is why
        // the read needs a thread of its own.
        if (geteuid() == 0) setfsuid(65534);
        result = files::read(file, 1 << 20, links);
    });
    // The reader writes result by reference, so it must have ended before result is returned. A
    // read that waits forever would hang the test here.
    reader.join();
    return result;
}

// Why nothing was read, as the ordinary user sees it.
TEST(Files, ReadSaysWhyItGaveNothing) {
    TemporaryFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    auto secret = folder.write("secret", "x");
    std::filesystem::permissions(secret, std::filesystem::perms(0600));
    auto large = folder.write("large", "123456");
    std::filesystem::create_symlink(large, folder / "link");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    struct Case {
        std::filesystem::path file;
        files::Links links;
        files::ReadFailure failure;
    };
    const Case cases[] = {
        {folder / "missing", files::Links::follow, files::ReadFailure::missing},
        {folder / "secret" / "below", files::Links::follow, files::ReadFailure::missing},
        {folder.path(), files::Links::follow, files::ReadFailure::notAFile},
        {folder / "fifo", files::Links::follow, files::ReadFailure::notAFile},
        {folder / "link", files::Links::refuse, files::ReadFailure::notAFile},
        {secret, files::Links::follow, files::ReadFailure::noPermission},
        {large, files::Links::follow, files::ReadFailure::tooLarge},
        {folder / "link", files::Links::follow, files::ReadFailure::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        files::ReadResult result;
        std::thread reader([&] {
            if (geteuid() == 0) setfsuid(65534);
            result = files::readReporting(c.file, 5, c.links);
        });
        reader.join();
        EXPECT_FALSE(result.content);
        EXPECT_EQ(files::describe(result.failure), std::string(files::describe(c.failure)));
    }
    EXPECT_EQ(files::readReporting(large, 6).content, "123456");
}

// None of these is a regular file that can be read, and reading one must neither wait nor go on
// without end: each gives nothing, links followed or not. A link to a regular file is read only
// when links are followed.
TEST(Files, ReadGivesNothingForOddFilesAndNeverWaits) {
    TemporaryFolder folder;
    // The ordinary user must be able to pass through the folder. Otherwise every read would give
    // nothing, and the refusals below would pass without testing the files themselves.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    for (const test::OddFile& odd : test::oddFiles()) {
        SCOPED_TRACE(odd.name);
        std::filesystem::path file = folder / odd.name;
        odd.make(file);
        for (files::Links links : {files::Links::follow, files::Links::refuse}) EXPECT_FALSE(readAsOrdinaryUser(file, links));
    }
    auto target = folder.write("target", "content");
    std::filesystem::create_symlink(target, folder / "link");
    EXPECT_EQ(readAsOrdinaryUser(folder / "link", files::Links::follow), "content");
    EXPECT_FALSE(readAsOrdinaryUser(folder / "link", files::Links::refuse));
    EXPECT_EQ(readAsOrdinaryUser(target, files::Links::refuse), "content");
}

TEST(Files, WriteAtomicallyReplacesWholeAndKeepsTheMode) {
    TemporaryFolder folder;
    // 0750 has execute bits, which a file created afresh with 0666 cannot have, so the mode can
    // only come from the file being replaced.
    auto file = folder.write("script", "old", 0750);
    files::writeAtomically(file, "new content");
    EXPECT_EQ(readFile(file), "new content");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);

    auto fresh = folder / "fresh";
    files::writeAtomically(fresh, "x");
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // The umask can only be read by setting it, hence the second call that puts it back. With a
    // mask of 022 the fresh file must have 0666 & ~022 = 0644.
    mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(Files, WriteAtomicallyFailureLeavesTheOldFileAndThrows) {
    TemporaryFolder folder;
    EXPECT_THROW(files::writeAtomically(folder / "missing-folder" / "f", "x"), PlatformError);
    // A folder in the way cannot be replaced by a file.
    std::filesystem::create_directory(folder / "taken");
    EXPECT_THROW(files::writeAtomically(folder / "taken", "x"), PlatformError);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    // Only "taken" is left: a failed replacement has to clear away its temporary file too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(Files, ExistsFollowsSymlinks) {
    TemporaryFolder folder;
    auto file = folder.write("f", "x");
    std::filesystem::create_symlink(file, folder / "good");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    EXPECT_TRUE(files::exists(file));
    EXPECT_TRUE(files::exists(folder / "good"));
    EXPECT_FALSE(files::exists(folder / "dangling"));
    EXPECT_FALSE(files::exists(folder / "gone"));
}

// Counts the entries of /proc/self/fd, one for each open descriptor. The descriptor of the listing
// itself is among them in every call, so only the difference between two counts means anything.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(Files, CreateNewTakesOnlyAFreeNameAndKeepsNoDescriptor) {
    TemporaryFolder folder;
    auto taken = folder.write("taken", "kept");
    std::filesystem::create_symlink(folder / "target", folder / "dangling");
    std::filesystem::create_directory(folder / "folder");
    const std::size_t before = openDescriptors();
    struct Row {
        const char* name;
        bool created;
    };
    // An occupied name is an ordinary outcome and gives false, even for a link whose target does
    // not exist, since the name itself is taken. A missing parent folder, tested further down,
    // throws instead.
    for (const Row& row : {Row{"free", true}, Row{"taken", false}, Row{"dangling", false}, Row{"folder", false}}) {
        EXPECT_EQ(files::createNew(folder / row.name), row.created) << row.name;
    }
    EXPECT_EQ(std::filesystem::file_size(folder / "free"), 0u);
    EXPECT_EQ(readFile(taken), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder / "target")) << "the dangling link was followed";
    // One descriptor left open per call would raise the count by 20.
    for (int round = 0; round < 20; ++round) files::createNew(folder / ("n" + std::to_string(round)));
    EXPECT_EQ(openDescriptors(), before);
    try {
        files::createNew(folder / "missing" / "f");
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find((folder / "missing" / "f").string()), std::string::npos) << error.what();
    }
}

TEST(Files, RemoveItemTakesFoldersWithContentButNotWhatASymlinkPointsTo) {
    TemporaryFolder folder;
    TemporaryFolder outside;
    auto kept = outside.write("kept", "x");
    folder.write("tree/a/b", "x");
    std::filesystem::create_symlink(outside.path(), folder / "tree" / "link");
    EXPECT_TRUE(files::removeItem(folder / "tree"));
    EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
    EXPECT_TRUE(std::filesystem::exists(kept));
    // Removing what is no longer there gives false and does not throw.
    EXPECT_FALSE(files::removeItem(folder / "tree"));
}

TEST(Files, CreateFoldersGivesNewFoldersTheExactMode) {
    TemporaryFolder folder;
    auto deep = folder / "a" / "b" / "c";
    // Under this mask a plain mkdir with 0755 would give 0755 & ~077 = 0700, so the exact mode has
    // to be set in spite of the mask, on the folders in between as well. The old mask returns
    // before the first assertion that could leave the test.
    mode_t mask = umask(077);
    files::createFolders(deep, 0755);
    umask(mask);
    for (const auto& path : {folder / "a", folder / "a" / "b", deep}) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << path;
    }
    files::createFolders(deep);  // already there: fine
    folder.write("file", "x");
    EXPECT_THROW(files::createFolders(folder / "file" / "sub"), PlatformError);
}

TEST(Files, IsWritable) {
    TemporaryFolder folder;
    EXPECT_TRUE(files::isWritable(folder.path()));
    EXPECT_FALSE(files::isWritable(folder / "missing"));
}

} // namespace
} // namespace quillora
