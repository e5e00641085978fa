// Admin mode as a throwaway user whose bundle folder only root can write. pkexec is a stand-in that
// hands its command line to this test, which checks it and runs it as root, as pkexec would.
#include <gtest/gtest.h>
#include <atomic>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include "ApplyTestSupport.h"

namespace quillora::test::apply {
namespace {

const char* const userName = "quillora-apply-test";
const fs::path signingTool = fs::path(QUILLORA_BUNDLE_DIR) / "Contents/Resources/quillora-codesign";
const fs::path exchangeTool = fs::path(QUILLORA_BUNDLE_DIR) / "Contents/Resources/quillora-exchange";

struct Account {
    uid_t uid;
    gid_t gid;
};

// Created once and kept: test programs run side by side and may all need it.
Account throwawayUser() {
    if (!getpwnam(userName))
        Task::run("/usr/sbin/useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", userName});
    const passwd* entry = getpwnam(userName);
    if (!entry) throw std::runtime_error("cannot create the user " + std::string(userName));
    return {entry->pw_uid, entry->pw_gid};
}

void giveTo(const fs::path& path, Account account) {
    if (lchown(path.c_str(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to the test user");
}

void chownTree(const fs::path& root, Account account) {
    giveTo(root, account);
    if (!fs::is_directory(fs::symlink_status(root))) return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) giveTo(entry.path(), account);
}

void sign(const fs::path& bundle, const fs::path& key) {
    auto result = Task::run(signingTool, {"--sign", "--key", key.string(), bundle.string()});
    if (result.status != 0) throw std::runtime_error("signing failed: " + result.output);
}

fs::path newKey(const fs::path& file) {
    auto result = Task::run("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", file.string()});
    if (result.status != 0) throw std::runtime_error("openssl failed: " + result.output);
    return file;
}

struct AdminCase {
    std::string name;
    bool authenticates = true;       // false: the user cancels the authentication dialog
    bool failingCopy = false;        // root's cp fails part-way
    bool tamperAfterSigning = false; // the staged bundle changes after the user-level check
    bool otherTeam = false;          // the staged bundle is signed with another key
    bool userOwnsOldTool = false;    // the installed bundle's signing tool is the user's
    bool rootsExchange = false;      // the installed bundle carries the exchange tool, owned by root
    bool usersExchange = false;      // it carries one that the user owns, which root must never run
    bool installs = false;
};

void PrintTo(const AdminCase& scenario, std::ostream* out) { *out << scenario.name; }

class AdminApply : public ::testing::TestWithParam<AdminCase> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "admin mode needs root to create a throwaway user";
        ASSERT_TRUE(fs::exists(signingTool)) << "build quillora-codesign first";
        user = throwawayUser();
        fs::permissions(temp.path(), fs::perms(0755));
        fs::create_directories(home);
        makeStandIns(standIns);
        writeFile(standIns / "pkexec",
                  "#!/bin/sh\n"
                  "printf '%s\\0' \"$@\" >\"$QUILLORA_TEST_BROKER/request.tmp\"\n"
                  "mv \"$QUILLORA_TEST_BROKER/request.tmp\" \"$QUILLORA_TEST_BROKER/request\"\n"
                  "while [ ! -e \"$QUILLORA_TEST_BROKER/status\" ]; do /bin/sleep 0.05; done\n"
                  "exit \"$(cat \"$QUILLORA_TEST_BROKER/status\")\"\n",
                  0755);
        fs::create_directories(broker);

        key = newKey(temp.path() / "vendor.pem");
        makeBundle(app, "A");
        fs::copy_file(signingTool, app / "Contents/Resources/quillora-codesign");
        if (GetParam().rootsExchange) fs::copy_file(exchangeTool, app / "Contents/Resources/quillora-exchange");
        if (GetParam().usersExchange)
            writeFile(app / "Contents/Resources/quillora-exchange",
                      "#!/bin/sh\n: >'" + (temp.path() / "exchange-ran").string() + "'\nexit 1\n", 0755);
        sign(app, key);
        makeBundle(staged, "B");
        sign(staged, key);
        writeFile(applyFile, std::string(Updater::applyScript));
        writeFile(swap, std::string(Updater::swapScript));
        chownTree(home, user);
    }

    // Answers the one pkexec request like pkexec: runs the command line as root, or reports a cancel.
    void serveAuthentication(bool authenticates, const std::vector<fs::path>& firstOnRootPath) {
        if (!eventually([&] { return fs::exists(broker / "request"); }, 60)) return;
        std::string raw = readFile(broker / "request");
        for (size_t start = 0; start < raw.size();) {
            size_t end = raw.find('\0', start);
            request.push_back(raw.substr(start, end - start));
            start = end + 1;
        }
        int status = 126;
        if (authenticates && request.size() >= 3 && request[0] == "/bin/sh" && request[1] == "-c") {
            std::string path;
            for (const fs::path& folder : firstOnRootPath) path += folder.string() + ":";
            auto root = Task::launch({.executable = request[0],
                                      .arguments = {request.begin() + 1, request.end()},
                                      .environment = Environment{"PATH=" + path + "/usr/sbin:/usr/bin:/sbin:/bin"}});
            int wait = root->waitUntilExit();
            status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 1;
        }
        writeFile(broker / "status", std::to_string(status));
    }

    void runAsUser(const AdminCase& scenario) {
        chownTree(home, user);
        chownTree(broker, user);
        std::vector<fs::path> rootPath;
        if (scenario.failingCopy) {
            makeFailingTool(temp.path() / "broken", "cp");
            rootPath.push_back(temp.path() / "broken");
        }
        std::thread authentication([&] { serveAuthentication(scenario.authenticates, rootPath); });
        auto script = Task::launch(
            {.executable = "/usr/sbin/runuser",
             .arguments = {"-u", userName, "--", "/usr/bin/env", "-i",
                           "PATH=" + standIns.string() + ":/usr/bin:/bin", "QUILLORA_TEST_BROKER=" + broker.string(),
                           "QUILLORA_TEST_STARTS=" + (home / "starts.log").string(),
                           "QUILLORA_TEST_SLEEPS=" + (home / "sleeps.log").string(),
                           "QUILLORA_TEST_ZENITY=" + (home / "zenity.log").string(),
                           "QUILLORA_TEST_NOTIFY=" + (home / "notify.log").string(), "/bin/sh", applyFile.string(),
                           swap.string(), app.string(), staged.string(), std::to_string(endedProcess()), "admin",
                           "Rolled back"}});
        script->waitUntilExit();
        authentication.join();
        eventually([&] { return !readLines(home / "starts.log").empty(); });
    }

    std::vector<fs::path> leftovers() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(app.parent_path()))
            if (entry.path() != app) found.push_back(entry.path());
        return found;
    }

    TemporaryFolder temp;
    Account user{};
    fs::path home = temp.path() / "home";
    fs::path broker = temp.path() / "broker";
    fs::path standIns = temp.path() / "bin";
    fs::path app = temp.path() / "Programs (shared)" / "Quillora.app";
    fs::path staged = home / "update" / "2.0.0" / "Quillora.app";
    fs::path applyFile = home / "update" / "apply.sh";
    fs::path swap = home / "update" / "swap.sh";
    fs::path key;
    std::vector<std::string> request;
};

TEST_P(AdminApply, RootInstallsOnlyAVerifiedCopyOfItsOwn) {
    const AdminCase& scenario = GetParam();
    if (scenario.tamperAfterSigning) writeFile(staged / "Contents/Resources/data.txt", "changed after the check\n");
    if (scenario.otherTeam) sign(staged, newKey(temp.path() / "other.pem"));
    if (scenario.userOwnsOldTool) chownTree(app / "Contents/Resources/quillora-codesign", user);
    if (scenario.usersExchange) chownTree(app / "Contents/Resources/quillora-exchange", user);
    const std::string before = snapshot(app);

    runAsUser(scenario);

    // Root was handed the swap as text on the command line, never a script file the user can write.
    ASSERT_EQ(request.size(), 6u);
    EXPECT_EQ(request[0], "/bin/sh");
    EXPECT_EQ(request[1], "-c");
    EXPECT_EQ(request[2].find(swap.string()), std::string::npos);
    EXPECT_EQ(request[4], app.string());
    EXPECT_EQ(request[5], staged.string());
    EXPECT_TRUE(leftovers().empty());

    EXPECT_FALSE(fs::exists(temp.path() / "exchange-ran"));
    if (scenario.installs) {
        EXPECT_EQ(readLines(home / "starts.log"), std::vector<std::string>{"B"});
        EXPECT_NE(readFile(app / "Contents/Info.plist").find(">B<"), std::string::npos);
        EXPECT_EQ(Task::run(signingTool, {"--verify", "--deep", "--strict", app.string()}).status, 0);
        for (const auto& entry : fs::recursive_directory_iterator(app)) {
            struct stat info {};
            lstat(entry.path().c_str(), &info);
            EXPECT_EQ(info.st_uid, 0u) << entry.path();
        }
        EXPECT_FALSE(fs::exists(home / "zenity.log"));
    } else {
        EXPECT_EQ(readLines(home / "starts.log"), std::vector<std::string>{"A"});
        EXPECT_EQ(snapshot(app), before);
        EXPECT_EQ(readLines(home / "zenity.log"),
                  (std::vector<std::string>{"--warning", "--no-markup", "--title", "Quillora", "--text", "Rolled back"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminApply,
    ::testing::Values(AdminCase{.name = "Installs", .installs = true},
                      AdminCase{.name = "Cancelled", .authenticates = false},
                      AdminCase{.name = "CopyFails", .failingCopy = true},
                      AdminCase{.name = "ChangedAfterCheck", .tamperAfterSigning = true},
                      AdminCase{.name = "OtherTeam", .otherTeam = true},
                      AdminCase{.name = "UserOwnsTheOldTool", .userOwnsOldTool = true},
                      AdminCase{.name = "InstallsByExchange", .rootsExchange = true, .installs = true},
                      AdminCase{.name = "UserOwnsTheExchangeTool", .usersExchange = true, .installs = true}),
    [](const auto& row) { return row.param.name; });

// The mode as the user sees it: a child process that takes the throwaway user's identity asks.
class ModeAsUser : public ::testing::TestWithParam<std::tuple<bool, bool, std::string>> {};

TEST_P(ModeAsUser, UserOnlyWhenBothTheFolderAndTheBundleAreWritable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a throwaway user";
    auto [folderWritable, bundleWritable, expected] = GetParam();
    Account user = throwawayUser();
    TemporaryFolder temp;
    fs::permissions(temp.path(), fs::perms(0755));
    fs::path bundle = temp.path() / "Apps" / "Quillora.app";
    fs::create_directories(bundle);
    if (folderWritable) giveTo(bundle.parent_path(), user);
    if (bundleWritable) chownTree(bundle, user);

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        bool dropped = setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
        std::string mode = dropped ? Updater::applyMode(bundle) : "could not drop root";
        ssize_t ignored = write(channel[1], mode.data(), mode.size());
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    std::string mode;
    char buffer[64];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) mode.append(buffer, size_t(got));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mode, expected);
}

INSTANTIATE_TEST_SUITE_P(Permissions, ModeAsUser,
                         ::testing::Values(std::tuple{true, true, "user"}, std::tuple{true, false, "admin"},
                                           std::tuple{false, true, "admin"}, std::tuple{false, false, "admin"}));

} // namespace
} // namespace quillora::test::apply
