// Admin mode as a throwaway user whose bundle folder only root can write. pkexec is a stand-in that
// hands its command line to this test, which runs it as root the way pkexec would (a clean
// environment with PKEXEC_UID). The helper itself is the real one from the build.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include "ApplyTestSupport.h"
#include "platform/Files.h"
#include "StageTestSupport.h"

namespace quillora::test::apply {
namespace {

const char* const userName = "quillora-apply-test";
// The helper from the build is copied into each test bundle and is also the program that runHelper
// starts, so both are the same binary.
const fs::path builtHelper = fs::path(QUILLORA_BUNDLE_DIR) / "Contents/Resources/quillora-update-helper";

struct Account {
    uid_t uid;
    gid_t gid;
};

// Created once and kept: test programs run side by side and may all need it.
Account throwawayUser() {
    // Programs running side by side may both find no user and both call useradd; one of them then
    // fails. That status is ignored, because the lookup below decides: it finds the user whoever
    // created it.
    if (!getpwnam(userName))
        Task::run("/usr/sbin/useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", userName});
    const passwd* entry = getpwnam(userName);
    if (!entry) throw std::runtime_error("cannot create the user " + std::string(userName));
    return {entry->pw_uid, entry->pw_gid};
}

// Uses lchown, so a symbolic link changes hands itself and its target keeps its owner. The link
// into root's folder in the race test depends on this.
void giveTo(const fs::path& path, Account account) {
    if (lchown(path.c_str(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to the test user");
}

// Hands over the root first and then everything below it. symlink_status keeps a root that is
// itself a link from being walked, and the iterator does not enter linked folders by default, so
// nothing outside the tree changes owner.
void chownTree(const fs::path& root, Account account) {
    giveTo(root, account);
    if (!fs::is_directory(fs::symlink_status(root))) return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) giveTo(entry.path(), account);
}

// A complete bundle of `identifier` in `version` whose executable appends its version to the file
// named by $QUILLORA_TEST_STARTS; signed with `key` unless none is given.
void adminBundle(const fs::path& app, const std::string& version, const std::optional<fs::path>& key,
                 const std::string& identifier = "de.orvik.quillora") {
    std::string plist = stage::infoPlist(version, "0");
    // 17 is the length of "de.orvik.quillora", the text being replaced. The replacement may be
    // longer or shorter.
    plist.replace(plist.find("de.orvik.quillora"), 17, identifier);
    writeFile(app / "Contents/Info.plist", plist);
    // The version is written into the script itself, so the start log names the bundle that was
    // really started, whatever its Info.plist says.
    writeFile(app / "Contents/MacOS/Quillora",
              "#!/bin/sh\nprintf '%s\\n' '" + version + "' >>\"$QUILLORA_TEST_STARTS\"\n", 0755);
    writeFile(app / "Contents/Resources/quillora-server", "#!/bin/sh\n", 0755);
    writeFile(app / "Contents/Resources/data.txt", "resource of " + version + "\n");
    // A relative link inside the bundle, so copying and signing are tried with a link as well as
    // with plain files.
    fs::create_symlink("data.txt", app / "Contents/Resources/link.txt");
    fs::copy_file(builtHelper, app / "Contents/Resources/quillora-update-helper");
    // Signing comes last because a file changed afterwards no longer matches the signature.
    // Without a key the bundle stays unsigned.
    if (key) stage::sign(app, *key);
}

// Reads the version straight from the Info.plist text. 40 is the length of the search text, so the
// position lands just behind <string>: for "<string>2.0.0</string>" the result runs up to the next
// "<" and is "2.0.0". A plist without the key gives "(none)", which equals no expected version.
std::string versionOf(const fs::path& app) {
    std::string plist = readFile(app / "Contents/Info.plist");
    size_t at = plist.find("CFBundleShortVersionString</key><string>");
    if (at == std::string::npos) return "(none)";
    at += 40;
    return plist.substr(at, plist.find('<', at) - at);
}

// True when root owns every entry and neither group nor others can write it: mode 0775 & 022
// leaves 020 and fails, 0755 & 022 leaves 0 and passes. Links are checked for their owner only,
// since Linux reports mode 0777 for them. A missing root gives false.
bool allRootOwned(const fs::path& root) {
    struct stat info {};
    if (lstat(root.c_str(), &info) != 0 || info.st_uid != 0) return false;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (lstat(entry.path().c_str(), &info) != 0 || info.st_uid != 0 ||
            (!S_ISLNK(info.st_mode) && (info.st_mode & 022) != 0))
            return false;
    return true;
}

// Runs the real helper as root the way pkexec would; its exit status. The helper is the copy inside
// the bundle named as installed (it updates only its own bundle), else the built one.
int runHelper(const std::vector<std::string>& arguments, Account user) {
    fs::path helper = builtHelper;
    if (arguments.size() >= 2 && fs::exists(fs::path(arguments[1]) / "Contents/Resources/quillora-update-helper"))
        helper = fs::path(arguments[1]) / "Contents/Resources/quillora-update-helper";
    auto root = Task::launch({.executable = helper,
                              .arguments = arguments,
                              .environment = Environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                         "PKEXEC_UID=" + std::to_string(user.uid)}});
    int wait = root->waitUntilExit();
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
}

// What `ask` answers in a child process that has taken the user's identity.
std::string asUser(Account user, const std::function<std::string()>& ask) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        bool dropped = setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
        std::string answer = dropped ? ask() : "could not drop root";
        ssize_t ignored = write(channel[1], answer.data(), answer.size());
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(got));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

// Lays out the two sides of an admin update: the installed bundle in a folder that stays root's,
// and the staged one below a home that the tests later give to the throwaway user. Both are signed
// with one key, so without further changes the update is acceptable.
class AdminFixture {
protected:
    void prepare() {
        user = throwawayUser();
        // Lets the throwaway user pass through the temporary root to its home, while only root can
        // create entries there.
        fs::permissions(temp.path(), fs::perms(0755));
        fs::create_directories(home);
        // The cases sign further bundles with this same key, which they reach as vendor.pem below
        // the temporary root.
        vendorKey = stage::makeKey(temp.path(), "vendor");
        adminBundle(app, "1.0.0", vendorKey);
        adminBundle(staged, "2.0.0", vendorKey);
    }
    // Lists what lies next to the installed bundle. The tests expect nothing, so a working copy or
    // a parked old bundle left by the helper shows up here.
    std::vector<fs::path> besideTheBundle() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(app.parent_path()))
            if (entry.path() != app) found.push_back(entry.path());
        return found;
    }

    // Declared before the paths because they are built from it during initialisation.
    TemporaryFolder temp;
    Account user{};
    fs::path home = temp.path() / "home";
    // The space and the parentheses would break an unquoted use of the path in the scripts.
    fs::path app = temp.path() / "Programs (shared)" / "Quillora.app";
    fs::path staged = home / "update" / "2.0.0" / "Quillora.app";
    fs::path vendorKey;
};

struct AdminCase {
    std::string name;
    std::string answer = "yes";      // "yes", "no" (cancelled), "never" (the prompt stays open)
    // Runs as root before the home is given to the user, so whatever it creates there changes
    // hands with the rest.
    std::function<void(const fs::path& staged, const fs::path& app, const fs::path& temp)> change{};
    bool installs = false;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const AdminCase& scenario, std::ostream* out) { *out << scenario.name; }

class AdminApply : public ::testing::TestWithParam<AdminCase>, public AdminFixture {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "admin mode needs root to create a throwaway user";
        ASSERT_TRUE(fs::exists(builtHelper)) << "build quillora-update-helper first";
        prepare();
        makeStandIns(standIns);
        // Writes its arguments separated by NUL, so spaces and quotes in them survive, then
        // renames the file: the test sees either no request or a whole one. After that it waits
        // for the status file and exits with the number in it, as if pkexec had run the command.
        writeFile(standIns / "pkexec",
                  "#!/bin/sh\n"
                  "printf '%s\\0' \"$@\" >\"$QUILLORA_TEST_BROKER/request.tmp\"\n"
                  "mv \"$QUILLORA_TEST_BROKER/request.tmp\" \"$QUILLORA_TEST_BROKER/request\"\n"
                  "while [ ! -e \"$QUILLORA_TEST_BROKER/status\" ]; do /bin/sleep 0.05; done\n"
                  "exit \"$(cat \"$QUILLORA_TEST_BROKER/status\")\"\n",
                  0755);
        fs::create_directories(broker);
        writeFile(applyFile, std::string(Updater::applyScript));
        writeFile(swap, std::string(Updater::swapScript));
    }

    // Answers the one pkexec request like pkexec: runs it as root, reports a cancel, or never answers.
    void serveAuthentication(const std::string& answer) {
        if (!eventually([&] { return fs::exists(broker / "request"); }, 60)) return;
        std::string raw = readFile(broker / "request");
        // Each argument ends with a NUL: "ab", NUL, "c", NUL gives "ab" from 0 to 2, then starts
        // again at 3 for "c" and stops at the end of the text.
        for (size_t start = 0; start < raw.size();) {
            size_t end = raw.find('\0', start);
            request.push_back(raw.substr(start, end - start));
            start = end + 1;
        }
        if (answer == "never") return;
        // 126 is what pkexec exits with when the user dismisses the dialog. It stays in place for
        // "no" and for a request that does not have the expected form.
        int status = 126;
        // Root runs the request only if it has four parts and names the installed bundle's helper.
        // Anything else is left for the test's comparisons to report. The program name is dropped,
        // as runHelper starts the built helper itself.
        if (answer == "yes" && request.size() == 4 && request[0] == builtHelperIn(app).string())
            status = runHelper({request.begin() + 1, request.end()}, user);
        writeFile(broker / "status", std::to_string(status));
    }
    static fs::path builtHelperIn(const fs::path& bundle) { return bundle / "Contents/Resources/quillora-update-helper"; }

    // Carries out one whole update as the throwaway user and returns when the script, the
    // answering thread and the restarted application's record are done.
    void runAsUser(const std::string& answer) {
        // Done here and not in SetUp, because a case may have rebuilt the staged bundle as root in
        // the meantime.
        chownTree(home, user);
        chownTree(broker, user);
        std::thread authentication([&] { serveAuthentication(answer); });
        // env -i clears what the test process carries, so the user's script sees only the
        // variables listed here. QUILLORA_AUTH_SECONDS=2 keeps the case with the unanswered prompt
        // short.
        auto script = Task::launch(
            {.executable = "/usr/sbin/runuser",
             .arguments = {"-u", userName, "--", "/usr/bin/env", "-i",
                           "PATH=" + standIns.string() + ":/usr/bin:/bin", "QUILLORA_TEST_BROKER=" + broker.string(),
                           "QUILLORA_AUTH_SECONDS=2",
                           "QUILLORA_TEST_STARTS=" + (home / "starts.log").string(),
                           "QUILLORA_TEST_SLEEPS=" + (home / "sleeps.log").string(),
                           "QUILLORA_TEST_ZENITY=" + (home / "zenity.log").string(),
                           "QUILLORA_TEST_NOTIFY=" + (home / "notify.log").string(), "/bin/sh", applyFile.string(),
                           swap.string(), app.string(), staged.string(), std::to_string(endedProcess()), "admin",
                           "Rolled back"}});
        script->waitUntilExit();
        // The thread fills `request`; after the join the test can read it without a lock.
        authentication.join();
        eventually([&] { return !readLines(home / "starts.log").empty(); });
    }

    fs::path broker = temp.path() / "broker";
    fs::path standIns = temp.path() / "bin";
    fs::path applyFile = home / "update" / "apply.sh";
    fs::path swap = home / "update" / "swap.sh";
    std::vector<std::string> request;
};

TEST_P(AdminApply, RootInstallsOnlyACheckedCopyOfItsOwn) {
    const AdminCase& scenario = GetParam();
    // The change has to come before the snapshot, since one case alters the installed bundle and
    // the comparison must start from that state.
    if (scenario.change) scenario.change(staged, app, temp.path());
    const std::string before = snapshot(app);
    // The signature's list of resource hashes identifies the staged bundle's contents. It is read
    // before the run, while the staged copy is known to be unchanged.
    const std::string wanted = readFile(staged / "Contents/_CodeSignature/CodeResources");

    runAsUser(scenario.answer);

    // pkexec is asked to run the installed bundle's helper, and nothing else.
    ASSERT_EQ(request.size(), 4u);
    EXPECT_EQ(request[0], builtHelperIn(app).string());
    EXPECT_EQ(request[1], "install-bundle");
    EXPECT_EQ(request[2], app.string());
    EXPECT_EQ(request[3], staged.string());
    EXPECT_TRUE(besideTheBundle().empty());

    if (scenario.installs) {
        // What was started shows the result as the user meets it; the checks after it show that
        // the files agree.
        EXPECT_EQ(readLines(home / "starts.log"), std::vector<std::string>{"2.0.0"});
        EXPECT_EQ(readFile(app / "Contents/_CodeSignature/CodeResources"), wanted);
        EXPECT_EQ(Task::run(stage::codesignTool(), {"--verify", "--deep", "--strict", app.string()}).status, 0);
        // The source files belonged to the user, so root's ownership throughout shows that the
        // helper made its own copy and did not move theirs.
        EXPECT_TRUE(allRootOwned(app));
        EXPECT_FALSE(fs::exists(home / "zenity.log"));
    } else {
        EXPECT_EQ(readLines(home / "starts.log"), std::vector<std::string>{"1.0.0"});
        EXPECT_EQ(snapshot(app), before);
        // A refusal, a cancel and an unanswered prompt all end the same way: the old version
        // starts, its bundle is unchanged and the warning carries the text given to the script.
        EXPECT_EQ(readLines(home / "zenity.log"),
                  (std::vector<std::string>{"--warning", "--no-markup", "--title", "Quillora", "--text", "Rolled back"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminApply,
    ::testing::Values(
        AdminCase{.name = "Installs", .installs = true},
        AdminCase{.name = "Cancelled", .answer = "no"},
        AdminCase{.name = "PromptNeverAnswered", .answer = "never"},
        AdminCase{.name = "ChangedAfterCheck",
                  .change = [](const fs::path& staged, const fs::path&,
                               const fs::path&) { writeFile(staged / "Contents/Resources/data.txt", "changed\n"); }},
        AdminCase{.name = "OtherKey",
                  .change = [](const fs::path& staged, const fs::path&,
                               const fs::path& temp) { stage::sign(staged, stage::makeKey(temp, "other")); }},
        AdminCase{.name = "OlderSigned",
                  .change =
                      [](const fs::path& staged, const fs::path&, const fs::path& temp) {
                          // The old staged bundle must go first, as creating the link and copying
                          // the helper fail when the files already exist.
                          fs::remove_all(staged);
                          // Correctly signed with the vendor's key, but 0.9.0 is below the
                          // installed 1.0.0, so the version alone has to cause the refusal.
                          adminBundle(staged, "0.9.0", temp / "vendor.pem");
                      }},
        AdminCase{.name = "OtherIdentifier",
                  .change =
                      [](const fs::path& staged, const fs::path&, const fs::path& temp) {
                          fs::remove_all(staged);
                          // Key and version are both acceptable here, 3.0.0 being newer than
                          // 1.0.0; only the identifier differs.
                          adminBundle(staged, "3.0.0", temp / "vendor.pem", "de.example.other");
                      }},
        AdminCase{.name = "InstalledBundleUnsigned",
                  .change =
                      [](const fs::path&, const fs::path& app, const fs::path&) {
                          // The staged bundle remains good. It is the installed one that loses its
                          // signature, and the update is still expected to be refused.
                          fs::remove_all(app / "Contents/_CodeSignature");
                      }}),
    [](const auto& row) { return row.param.name; });

// A second process of the user swaps the staged copy again and again while root copies it. Whatever
// the timing, root installs a checked copy of the vendor's newer bundle or nothing, reads nothing
// the user could not, and runs nothing of the user's.
struct RaceCase {
    std::string name;
    // Makes the swapped-in thing at `alternative` (a sibling of the staged bundle's folder).
    std::function<void(const fs::path& alternative, const fs::path& temp, const fs::path& marker)> make;
};

void PrintTo(const RaceCase& scenario, std::ostream* out) { *out << scenario.name; }

// Calls the helper directly, without scripts or a prompt, while the user keeps swapping the
// source. It shares the bundle layout with AdminApply through AdminFixture.
class HelperRace : public ::testing::TestWithParam<RaceCase>, public AdminFixture {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the helper runs as root";
        ASSERT_TRUE(fs::exists(builtHelper)) << "build quillora-update-helper first";
        prepare();
        // Some bulk, so that the copy takes long enough to be swapped under.
        for (int i = 0; i < 40; ++i)
            writeFile(staged / ("Contents/Resources/bulk/" + std::to_string(i)), std::string(256 * 1024, char('a' + i % 26)));
        // The 40 files of 256 KiB, 10 MiB together, were added after prepare had signed the
        // bundle, so it needs a new signature to be acceptable again.
        stage::sign(staged, vendorKey);
        chownTree(home, user);
    }
};

TEST_P(HelperRace, NothingButACheckedCopyIsEverInstalled) {
    // The swap exchanges the folder above the bundle, so the path given to the helper stays the
    // same while what it leads to changes.
    const fs::path stagedFolder = staged.parent_path();
    const fs::path alternative = home / "update" / "alternative";
    const fs::path marker = temp.path() / "ran-as-root";
    GetParam().make(alternative, temp.path(), marker);
    // The alternative was just made by root; the user must own it to be able to move it.
    chownTree(home, user);
    const fs::path original = temp.path() / "original";
    // Copies links as links. Following them would turn link.txt into a plain file, and the
    // restored bundle would no longer match its signature.
    fs::copy(app, original, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string wanted = readFile(staged / "Contents/_CodeSignature/CodeResources");
    // Counts the finished exchanges. It lies in the home because the swapper runs as the user and
    // has to write it.
    const fs::path swaps = home / "swaps";
    // The swapper looks for this file at the start of each turn. In one turn the staged path leads
    // to the good bundle, to nothing, to the alternative, to nothing and to the good bundle again,
    // so the helper can meet any of these states.
    const fs::path stop = temp.path() / "stop";

    // The user's swapper: the staged bundle's folder and the alternative change places without end.
    auto swapper = Task::launch(
        {.executable = "/usr/sbin/runuser",
         .arguments = {"-u", userName, "--", "/bin/sh", "-c",
                       "n=0; while [ ! -e \"$4\" ]; do mv \"$1\" \"$1.x\"; mv \"$2\" \"$1\"; mv \"$1\" \"$2\"; "
                       "mv \"$1.x\" \"$1\"; n=$((n+1)); echo $n >\"$3\"; done",
                       "sh", stagedFolder.string(), alternative.string(), swaps.string(), stop.string()}});

    // Timing decides how often each outcome occurs, so the counts are only printed at the end and
    // not compared.
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 12; ++round) {
        int status = runHelper({"install-bundle", app.string(), staged.string()}, user);
        std::string version = versionOf(app);
        outcomes[version + (status == 0 ? " installed" : " kept")]++;
        // Exactly two results are allowed: status 0 with 2.0.0 installed, or another status with
        // 1.0.0 kept. A success that left the old version fails, and so does a refusal that
        // changed it.
        ASSERT_TRUE(status == 0 ? version == "2.0.0" : version == "1.0.0") << "status " << status << ", " << version;
        ASSERT_TRUE(allRootOwned(app));
        ASSERT_EQ(Task::run(stage::codesignTool(), {"--verify", "--deep", "--strict", app.string()}).status, 0);
        if (status == 0) {
            // The version alone could come from a mixture of both sources; the equal resource list
            // and the verification above tie the files to the vendor's bundle.
            ASSERT_EQ(readFile(app / "Contents/_CodeSignature/CodeResources"), wanted);
        }
        ASSERT_TRUE(besideTheBundle().empty());
        // Back to the old version for the next round.
        fs::remove_all(app);
        // Every round has to start from 1.0.0, or the helper would be asked to replace 2.0.0 with
        // itself after the first success.
        fs::copy(original, app, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // Creating the file ends the swapper's loop, so its last count is on disk before it is read
    // below.
    writeFile(stop, "");
    swapper->waitUntilExit();

    EXPECT_FALSE(fs::exists(marker)) << "root ran a program of the user's";
    // More than 12 exchanges in 12 rounds means more than one a round on average. With fewer, the
    // rounds might have passed without any race.
    EXPECT_GT(std::stoi(readFile(swaps)), 12) << "the staged copy was hardly swapped during the rounds";
    for (const auto& [outcome, count] : outcomes) std::cout << "  " << outcome << ": " << count << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, HelperRace,
    ::testing::Values(
        RaceCase{"OlderSigned",
                 [](const fs::path& alternative, const fs::path& temp, const fs::path&) {
                     adminBundle(alternative / "Quillora.app", "0.9.0", temp / "vendor.pem");
                 }},
        RaceCase{"OtherIdentifier",
                 [](const fs::path& alternative, const fs::path& temp, const fs::path&) {
                     adminBundle(alternative / "Quillora.app", "3.0.0", temp / "vendor.pem", "de.example.other");
                 }},
        // A newer vendor bundle that only root can read: root must not fetch it for the user.
        RaceCase{"LinkIntoARootOnlyFolder",
                 [](const fs::path& alternative, const fs::path& temp, const fs::path&) {
                     fs::path hidden = temp / "root-only";
                     adminBundle(hidden / "inner/Quillora.app", "3.0.0", temp / "vendor.pem");
                     // Only root can enter this folder, so a helper that read the source with
                     // root's rights would find a newer, correctly signed bundle and install it.
                     fs::permissions(hidden, fs::perms(0700));
                     fs::create_directories(alternative.parent_path());
                     // The alternative is itself a link to the folder that holds the bundle. When
                     // it takes the staged folder's place, the bundle path leads through the link
                     // into root's folder.
                     fs::create_symlink(hidden / "inner", alternative);
                 }},
        RaceCase{"FakeSigningTool",
                 [](const fs::path& alternative, const fs::path& temp, const fs::path& marker) {
                     fs::path fake = alternative / "Quillora.app";
                     adminBundle(fake, "3.0.0", temp / "vendor.pem");
                     // Leaves a marker holding the user id of whoever runs it and reports success,
                     // so a helper that called the staged copy's own tools would be seen, even if
                     // it accepted their answer.
                     std::string script = "#!/bin/sh\nid -u >'" + marker.string() + "'\nexit 0\n";
                     for (const char* tool : {"quillora-codesign", "quillora-exchange", "quillora-update-helper"})
                         writeFile(fake / "Contents/Resources" / tool, script, 0755);
                     // The main program is replaced too, so starting the staged application as
                     // root would also leave the marker.
                     writeFile(fake / "Contents/MacOS/Quillora", script, 0755);
                 }}),
    [](const auto& row) { return row.param.name; });

// The helper refuses a bundle whose folder others can write: root's ownership protects nothing there.
// Root's helper on a root-owned installed bundle 1.0.0 and the user's staged 2.0.0, both signed by
// the vendor's key.
class UpdateHelper : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the helper runs as root";
        user = throwawayUser();
        fs::permissions(temp.path(), fs::perms(0755));
        key = stage::makeKey(temp.path(), "vendor");
        adminBundle(app, "1.0.0", key);
        adminBundle(staged, "2.0.0", key);
        chownTree(temp.path() / "home", user);
    }
    Account user{};
    TemporaryFolder temp;
    fs::path key;
    fs::path app = temp.path() / "opt" / "Quillora.app";
    fs::path staged = temp.path() / "home" / "Quillora.app";
};

TEST_F(UpdateHelper, RefusesABundleInAFolderOthersCanWrite) {
    const std::string before = snapshot(app);
    for (auto mode : {fs::perms(0775), fs::perms(0757), fs::perms(01777)}) {
        fs::permissions(app.parent_path(), mode);
        EXPECT_EQ(runHelper({"install-bundle", app.string(), staged.string()}, user), 1);
        EXPECT_EQ(snapshot(app), before);
    }
    fs::permissions(app.parent_path(), fs::perms(0755));
    EXPECT_EQ(runHelper({"install-bundle", "relative/Quillora.app", staged.string()}, user), 1);
    EXPECT_EQ(runHelper({"install-bundle", app.string()}, user), 2);
    EXPECT_EQ(runHelper({"install-bundle", app.string(), staged.string()}, user), 0);
    EXPECT_EQ(versionOf(app), "2.0.0");
}

// Root updates the bundle whose helper the administrator agreed to run, and no other: not another
// vendor-signed copy the user names, nor one named to a helper that is not inside it.
TEST_F(UpdateHelper, SwapsOnlyTheBundleItBelongsTo) {
    fs::path other = temp.path() / "opt" / "other" / "Quillora.app";
    adminBundle(other, "1.0.0", key);
    const fs::path helper = app / "Contents/Resources/quillora-update-helper";
    const std::string before = snapshot(other);
    for (const fs::path& runner : {helper, builtHelper}) {
        SCOPED_TRACE(runner.string());
        auto root = Task::launch({.executable = runner,
                                  .arguments = {"install-bundle", other.string(), staged.string()},
                                  .environment = Environment{"PKEXEC_UID=" + std::to_string(user.uid)}});
        int wait = root->waitUntilExit();
        EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 1);
        EXPECT_EQ(snapshot(other), before);
    }
    EXPECT_EQ(runHelper({"install-bundle", app.string(), staged.string()}, user), 0);
    EXPECT_EQ(versionOf(app), "2.0.0");
}

// The lock that keeps two swaps apart is root's alone: another account holding what it can open
// (the bundle's folder, the bundle) delays nothing, and the lock's own folder it cannot even open.
TEST_F(UpdateHelper, NoOtherAccountCanHoldTheSwapLock) {
    const fs::path held = temp.path() / "home" / "held";
    auto holder = Task::launch(
        {.executable = "/usr/sbin/runuser",
         .arguments = {"-u", userName, "--", "/usr/bin/python3", "-c",
                       "import fcntl, os, sys, time\n"
                       "fds = [os.open(p, os.O_RDONLY) for p in sys.argv[1:3]]\n"
                       "for fd in fds: fcntl.flock(fd, fcntl.LOCK_EX)\n"
                       "open(sys.argv[3], 'w').close()\n"
                       "time.sleep(300)\n",
                       app.parent_path().string(), app.string(), held.string()}});
    ASSERT_TRUE(eventually([&] { return fs::exists(held); }, 20)) << "the other account took no lock";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runHelper({"install-bundle", app.string(), staged.string()}, user), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the swap waited for the lock";
    EXPECT_EQ(versionOf(app), "2.0.0");
    EXPECT_EQ(asUser(user, [] {
        int fd = open("/run/quillora-update", O_RDONLY | O_DIRECTORY);
        return std::string(fd < 0 && errno == EACCES ? "refused" : "opened");
    }), "refused");
    holder->terminate();
    holder->waitUntilExit();
}

// The application asks for an administrator only where root's helper will swap the bundle; where
// the helper would refuse the layout, it says so before anybody is asked.
TEST(WhyNotInstallable, DecidesAsRootsHelperDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root-owned folders and a throwaway user";
    Account user = throwawayUser();
    struct Row {
        const char* name;
        fs::perms folder;
        bool userOwnsAll;
        std::string expected;   // the text key, "" for none
    };
    const Row rows[] = {
        {"root's folder", fs::perms(0755), false, ""},
        {"sticky folder open to all", fs::perms(01777), false, "error.unprotected"},
        {"folder open to its group", fs::perms(0775), false, "error.unprotected"},
        {"the user's own copy", fs::perms(0755), true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryFolder temp;
        fs::permissions(temp.path(), fs::perms(0755));
        fs::path key = stage::makeKey(temp.path(), "vendor");
        fs::path app = temp.path() / "Programs" / "Quillora.app";
        adminBundle(app, "1.0.0", key);
        fs::permissions(app.parent_path(), row.folder);
        if (row.userOwnsAll) chownTree(app.parent_path(), user);
        EXPECT_EQ(asUser(user, [&] { return Updater::whyNotInstallable(app, false).value_or(""); }), row.expected);
        // The helper agrees: it swaps exactly where the application would ask for it.
        if (row.userOwnsAll) continue;
        fs::path staged = temp.path() / "home" / "Quillora.app";
        adminBundle(staged, "2.0.0", key);
        chownTree(temp.path() / "home", user);
        EXPECT_EQ(runHelper({"install-bundle", app.string(), staged.string()}, user), row.expected.empty() ? 0 : 1);
    }
}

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

    std::string mode = asUser(user, [&] { return Updater::applyMode(bundle); });
    EXPECT_EQ(mode, expected);
}

INSTANTIATE_TEST_SUITE_P(Permissions, ModeAsUser,
                         ::testing::Values(std::tuple{true, true, "user"}, std::tuple{true, false, "admin"},
                                           std::tuple{false, true, "admin"}, std::tuple{false, false, "admin"}));

// Only a helper that root alone can change, down every folder above it, is handed to pkexec.
TEST(OnlyRootCanChange, JudgesTheWholePathFromTheTop) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root-owned and user-owned files";
    Account user = throwawayUser();
    TemporaryFolder temp;
    fs::permissions(temp.path(), fs::perms(0755));
    struct Row {
        const char* name;
        std::function<void(const fs::path& helper)> change;
        bool protectedPath;
    };
    // Apart from the first, each row changes one thing in an otherwise protected path, so a wrong
    // answer points at a single rule.
    const Row rows[] = {
        {"root's all the way", [](const fs::path&) {}, true},
        {"helper owned by the user", [&](const fs::path& helper) { ASSERT_EQ(lchown(helper.c_str(), user.uid, user.gid), 0); }, false},
        {"helper writable by its group", [](const fs::path& helper) { fs::permissions(helper, fs::perms(0775)); }, false},
        {"a folder above owned by the user",
         [&](const fs::path& helper) {
             // Two steps up from the helper is the Contents folder. The helper itself is still
             // root's, but the owner of a folder above could replace what lies below it.
             ASSERT_EQ(lchown(helper.parent_path().parent_path().c_str(), user.uid, user.gid), 0); }, false},
        {"a folder above writable by all", [](const fs::path& helper) {
             fs::permissions(helper.parent_path().parent_path(), fs::perms(0777)); }, false},
        {"a sticky folder above writable by all", [](const fs::path& helper) {
             // In a sticky folder, users can remove or rename only entries they own, so root's
             // Resources folder cannot be exchanged although all may write there.
             fs::permissions(helper.parent_path().parent_path(), fs::perms(01777)); }, true},
        {"helper is a symlink", [](const fs::path& helper) {
             fs::rename(helper, helper.string() + ".real");
             // The link is relative and its target lies beside it, root-owned and unwritable to
             // others. It is refused for being a link, not for where it leads.
             fs::create_symlink(helper.filename().string() + ".real", helper); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name becomes part of the path, so each row works on a tree of its own and the
        // changes of earlier rows do not affect it.
        fs::path helper = temp.path() / row.name / "Quillora.app/Contents/Resources/quillora-update-helper";
        writeFile(helper, "x", 0755);
        row.change(helper);
        EXPECT_EQ(files::onlyRootCanChange(helper), row.protectedPath);
    }
    // A relative path does not name the folders above it, so they cannot be judged from the top
    // and the answer is no.
    EXPECT_FALSE(files::onlyRootCanChange("relative/quillora-update-helper"));
}

} // namespace
} // namespace quillora::test::apply
