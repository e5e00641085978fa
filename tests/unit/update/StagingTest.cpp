#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <stop_token>
#include <sys/statvfs.h>
#include <thread>
#include "StageTestSupport.h"
#include "platform/Cleanup.h"
#include "support/Eventually.h"
#include "update/StagingSteps.h"
#include "platform/PlatformError.h"
#include "platform/Sha256.h"
#include "texts/Texts.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::test::stage {
namespace {

// Only an UpdateError is turned into text; another exception passes through and fails the test. A
// step that ends normally gives "(no error)", so a refusal that did not happen shows up plainly in
// the comparison.
std::string textOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const UpdateError& error) {
        return error.errorDescription.value_or("");
    }
    return "(no error)";
}

// Zips the folder `root` the way a careless packer would, keeping symlinks and modes.
void zipFolder(const fs::path& root, const fs::path& zip) {
    // The cd makes member names start below `root`, and -y stores links as links. Both paths reach
    // the shell as $1 and $2, so spaces in them do no harm, but `zip` must be absolute because of
    // the cd.
    auto result = run("/bin/sh", {"-c", "cd \"$1\" && zip -qry \"$2\" .", "sh", root.string(), zip.string()});
    if (result.status != 0) throw std::runtime_error("zip failed: " + result.output);
}

class Staging : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any staging, so that nothing is written to the cache of the user who runs the
        // tests.
        environment.set("XDG_CACHE_HOME", (temp.path() / "cache").string());
        environment.set("HOME", (temp.path() / "home").string());
        vendorKey = makeKey(temp.path(), "vendor");
        makeBundle(installed, "2.4.1");
        sign(installed, vendorKey);
        // Stays unsigned at 2.4.1; the release tool sets the version and signs in its own copy.
        makeBundle(source, "2.4.1");
    }

    // A package of version 2.5.0 made by the release tool and served by the test server.
    UpdateInfo release(const fs::path& key, const std::string& name = "/Quillora-2.5.0.zip") {
        // A new folder for each release keeps the output of an earlier one in the same test apart.
        fs::path out = temp.path() / ("out" + std::to_string(++releases));
        Release made = makeRelease(source, key, server.url(name), out, "2.5.0");
        server.serve(name, made.zip);
        return UpdateInfo{"2.5.0", *Url::parse(server.url(name)), made.sha256};
    }
    // A hand-made package served as `name`, with its true checksum.
    UpdateInfo handMade(const fs::path& zip, const std::string& name) {
        server.serve(name, zip);
        // With a true checksum the package gets past the download, so the refusal comes from a
        // later step.
        return UpdateInfo{"2.5.0", *Url::parse(server.url(name)), Sha256::hexOf(readFile(zip))};
    }
    fs::path root() const { return temp.path() / "cache/de.orvik.quillora/update"; }

    // The order matters: the paths are built from `temp`, and `mainBundle` takes `installed`.
    // Destruction runs backwards, so the server stops before the files it serves are removed.
    TemporaryFolder temp;
    ScopedEnvironment environment;
    fs::path installed = temp.path() / "installed/Quillora.app";
    fs::path source = temp.path() / "source/Quillora.app";
    fs::path vendorKey;
    MainBundle mainBundle{installed};
    PackageServer server;
    int releases = 0;
};

TEST_F(Staging, StagesAVerifiedBundleAndTouchesNothingElse) {
    UpdateInfo info = release(vendorKey);
    std::string before = readFile(installed / "Contents/_CodeSignature/CodeResources");

    fs::path staged = Updater::stage(info);

    EXPECT_EQ(staged, root() / "2.5.0/Quillora.app");
    EXPECT_NE(readFile(staged / "Contents/Info.plist").find("2.5.0"), std::string::npos);
    EXPECT_EQ(run(codesignTool(), {"--verify", "--deep", "--strict", staged.string()}).status, 0);
    // The package is needed only until it is unpacked; after a success just the version folder
    // remains.
    EXPECT_FALSE(fs::exists(root() / "Quillora-2.5.0.zip"));
    std::set<std::string> inCache;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path() / "cache")) {
        auto relative = entry.path().lexically_relative(temp.path() / "cache").string();
        // The closing slash keeps the version folder itself in the set:
        // "de.orvik.quillora/update/2.5.0" is inserted, while
        // "de.orvik.quillora/update/2.5.0/Quillora.app" is skipped.
        if (!relative.starts_with("de.orvik.quillora/update/2.5.0/")) inCache.insert(relative);
    }
    EXPECT_EQ(inCache, (std::set<std::string>{"de.orvik.quillora", "de.orvik.quillora/update",
                                              "de.orvik.quillora/update/2.5.0"}));
    // SetUp names this folder but never makes it, so its absence shows that nothing was written
    // below HOME.
    EXPECT_FALSE(fs::exists(temp.path() / "home"));
    EXPECT_EQ(readFile(installed / "Contents/_CodeSignature/CodeResources"), before);
    EXPECT_EQ(run(codesignTool(), {"--verify", "--deep", "--strict", installed.string()}).status, 0);
}

TEST_F(Staging, ASecondStagingStartsFromAnEmptyFolder) {
    UpdateInfo info = release(vendorKey);
    fs::path staged = Updater::stage(info);
    writeFile(staged / "Contents/Resources/left-over", "x");
    // Lies beside the version folder, so clearing only that folder would not be enough.
    writeFile(root() / "apply.sh", "x");
    EXPECT_EQ(Updater::stage(info), staged);
    EXPECT_FALSE(fs::exists(staged / "Contents/Resources/left-over"));
    EXPECT_FALSE(fs::exists(root() / "apply.sh"));
}

TEST_F(Staging, DownloadFailuresAreReportedAndLeaveOnlyTheVersionFolder) {
    server.server().Get("/gone.zip", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("not here", "text/plain");
    });
    // The digest has the right length but is never compared, as the 404 must end the staging
    // first.
    UpdateInfo info{"2.5.0", *Url::parse(server.url("/gone.zip")), std::string(64, 'a')};
    EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.download"));
    // The version folder is made before the download starts, the package file only after it has
    // succeeded.
    EXPECT_TRUE(fs::is_directory(root() / "2.5.0"));
    EXPECT_FALSE(fs::exists(root() / "Quillora-2.5.0.zip"));

    // No server at all: the transfer's own error.
    std::string closed;
    {
        // Leaving the block frees the port, which gives a well-formed address where nobody
        // listens.
        PackageServer gone;
        closed = gone.url("/Quillora-2.5.0.zip");
    }
    info.url = *Url::parse(closed);
    // Not an UpdateError, so textOf() would let it through.
    EXPECT_THROW(Updater::stage(info), PlatformError);
}

TEST_F(Staging, APackageOverTheLimitIsStoppedWithOrWithoutALength) {
    std::atomic<bool> stopServing = false;
    // Sends one MiB per call for as long as it is asked. Returning false makes httplib give up the
    // answer, so a provider still at work cannot keep the server from stopping.
    auto endless = [&](size_t, httplib::DataSink& sink) {
        static const std::string block(1 << 20, 'z');
        sink.write(block.data(), block.size());
        return !stopServing.load();
    };
    server.server().Get("/announced.zip", [&](const httplib::Request&, httplib::Response& response) {
        // Announces one byte too many, so the length in the header is enough for a refusal.
        response.set_content_provider(Updater::maxPackageBytes + 1, "application/zip",
                                      [&](size_t offset, size_t, httplib::DataSink& sink) { return endless(offset, sink); });
    });
    server.server().Get("/endless.zip", [&](const httplib::Request&, httplib::Response& response) {
        // A chunked answer has no length, so the limit must be found by counting what arrives.
        response.set_chunked_content_provider("application/zip",
                                              [&](size_t offset, httplib::DataSink& sink) { return endless(offset, sink); });
    });
    for (const char* path : {"/announced.zip", "/endless.zip"}) {
        UpdateInfo info{"2.5.0", *Url::parse(server.url(path)), std::string(64, 'a')};
        EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.tooLarge")) << path;
    }
    stopServing = true;
}

TEST_F(Staging, APackageOfExactlyTheLimitIsAcceptedAndOneByteMoreIsNot) {
    const std::string exact(Updater::maxPackageBytes, '\0');
    const std::string sum = Sha256::hexOf(exact);
    server.server().Get("/exact.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(exact, "application/zip");
    });
    server.server().Get("/over.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(exact.size() + 1, "application/zip",
                                      [&](size_t /*offset*/, size_t length, httplib::DataSink& sink) {
                                          static const std::string zeros(1 << 20, '\0');
                                          sink.write(zeros.data(), std::min(length, zeros.size()));
                                          return true;
                                      });
    });
    // Accepted by the download and the checksum; the zeros are then no archive to unpack.
    UpdateInfo exactInfo{"2.5.0", *Url::parse(server.url("/exact.zip")), sum};
    EXPECT_EQ(textOf([&] { Updater::stage(exactInfo); }), Texts::get("error.tool", {"quillora-unzip"}));
    EXPECT_TRUE(fs::exists(root() / "Quillora-2.5.0.zip"));
    UpdateInfo overInfo{"2.5.0", *Url::parse(server.url("/over.zip")), sum};
    EXPECT_EQ(textOf([&] { Updater::stage(overInfo); }), Texts::get("error.tooLarge"));
}

TEST_F(Staging, AChecksumMismatchWritesNoPackage) {
    UpdateInfo info = release(vendorKey);
    // Changes one digit and keeps the form valid: a leading '0' becomes '1', anything else becomes
    // '0'.
    info.sha256[0] = info.sha256[0] == '0' ? '1' : '0';
    EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.checksum"));
    // The digest is compared before the package file is written, so there is nothing to remove.
    EXPECT_FALSE(fs::exists(root() / "Quillora-2.5.0.zip"));
    EXPECT_TRUE(fs::is_empty(root() / "2.5.0"));
}

TEST_F(Staging, UnsafeListingLinesAreNamedWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"/etc/evil", "/etc/evil"},
        {"../evil", "../evil"},
        {"Quillora.app/../../evil", "Quillora.app/../../evil"},
        {"Quillora.app/Contents/..", "Quillora.app/Contents/.."},
        {"..", ".."},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        fs::path zip = temp.path() / "hand.zip";
        // The harmless first member makes sure that the check reads on past the first line of the
        // listing.
        makeZipWithMember(zip, name);
        // A new path for each case, since the handler registered first for a path would go on
        // answering.
        UpdateInfo info = handMade(zip, "/hand-" + std::to_string(++releases) + ".zip");
        EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.unsafePath", {line}));
        EXPECT_TRUE(fs::exists(root() / "Quillora-2.5.0.zip"));
        EXPECT_FALSE(fs::exists(temp.path() / "evil"));
        EXPECT_FALSE(fs::exists(temp.path() / "cache/evil"));
    }
}

TEST_F(Staging, TheExtractorsRefusalsAndFailuresReachTheUser) {
    fs::path linkZip = temp.path() / "link.zip";
    // System 3 is Unix, where the upper 16 bits of external_attr hold the mode; 0o120777 is a
    // symbolic link and the member's data its target. From Quillora.app/Contents, two steps up
    // reach the folder being unpacked into and the third leaves it. The member's own name is
    // harmless, so the listing lets it pass and the extractor has to refuse it.
    ASSERT_EQ(run("/usr/bin/python3", {"-c",
                                       "import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                       "i = zipfile.ZipInfo('Quillora.app/Contents/up')\n"
                                       "i.create_system = 3\n"
                                       "i.external_attr = 0o120777 << 16\n"
                                       "z.writestr(i, '../../../cache')\n"
                                       "z.close()\n",
                                       linkZip.string()}).status, 0);
    UpdateInfo link = handMade(linkZip, "/link.zip");
    EXPECT_EQ(textOf([&] { Updater::stage(link); }), Texts::get("error.unsafePath", {"Quillora.app/Contents/up"}));

    fs::path crcZip = temp.path() / "crc.zip";
    // zipfile stores without compression by default, so the 100 bytes can be found in the archive.
    // Turning the '0' of the tenth group into 'X' keeps every length and offset but no longer fits
    // the recorded CRC.
    ASSERT_EQ(run("/usr/bin/python3", {"-c",
                                       "import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                       "z.writestr('Quillora.app/Contents/Info.plist', b'0123456789' * 10)\n"
                                       "z.close()\n"
                                       "d = open(sys.argv[1], 'rb').read().replace(b'0123456789' * 10, b'0123456789' * 9 + b'X123456789', 1)\n"
                                       "open(sys.argv[1], 'wb').write(d)\n",
                                       crcZip.string()}).status, 0);
    // The checksum is taken after the damage, so only unpacking can notice it.
    UpdateInfo crc = handMade(crcZip, "/crc.zip");
    EXPECT_EQ(textOf([&] { Updater::stage(crc); }), Texts::get("error.tool", {"quillora-unzip"}));
    EXPECT_TRUE(fs::exists(root() / "Quillora-2.5.0.zip"));
}

TEST_F(Staging, MissingMembersAreReportedInOrder) {
    // The first package lacks both the program and Info.plist and must name the program. All three
    // are unsigned, so members are looked for before the signature is judged.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"Contents/Resources/quillora-server"}, "Contents/MacOS/Quillora"},
        {{"Contents/MacOS/Quillora", "Contents/Info.plist"}, "Contents/Resources/quillora-server"},
        {{"Contents/MacOS/Quillora", "Contents/Resources/quillora-server"}, "Contents/Info.plist"},
    };
    for (const auto& [present, missing] : cases) {
        SCOPED_TRACE(missing);
        TemporaryFolder folder;
        for (const auto& member : present) writeFile(folder.path() / "Quillora.app" / member, "x", 0755);
        fs::path zip = folder.path() / "package.zip";
        zipFolder(folder.path(), zip);
        // Skips the nine characters of "Contents/" and takes five, which gives "MacOS", "Resou"
        // and "Info." and so a different path for each case.
        UpdateInfo info = handMade(zip, "/partial-" + std::string(missing).substr(9, 5) + ".zip");
        EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.missing", {missing}));
    }
}

TEST_F(Staging, ABrokenOrMissingSignatureFails) {
    TemporaryFolder folder;
    fs::path app = folder.path() / "Quillora.app";
    makeBundle(app, "2.5.0");
    fs::path unsignedZip = folder.path() / "unsigned.zip";
    zipFolder(folder.path(), unsignedZip);
    UpdateInfo unsignedInfo = handMade(unsignedZip, "/unsigned.zip");
    EXPECT_EQ(textOf([&] { Updater::stage(unsignedInfo); }), Texts::get("error.signature"));

    sign(app, vendorKey);
    // Changed after signing with the trusted key, so the content alone is at fault.
    writeFile(app / "Contents/Resources/quillora-server", "#!/bin/sh\necho changed\n", 0755);
    fs::path changedZip = folder.path() / "changed.zip";
    // It lies in the folder about to be zipped and would be packed along with the bundle.
    fs::remove(unsignedZip);
    zipFolder(folder.path(), changedZip);
    UpdateInfo changed = handMade(changedZip, "/changed.zip");
    EXPECT_EQ(textOf([&] { Updater::stage(changed); }), Texts::get("error.signature"));
}

// The key that signed the running copy is the only one it trusts; an unsigned running copy trusts
// nothing, not even a package signed with a key made a minute ago.
TEST_F(Staging, OnlyTheRunningCopysOwnKeyIsTrusted) {
    struct Case {
        const char* name;
        bool runningSigned;
        const char* packageKey;   // "" for an unsigned package
        const char* expected;     // "" when staged
    };
    const Case cases[] = {
        {"none/none", false, "", "error.unsigned"},
        {"none/any key", false, "stranger", "error.unsigned"},
        {"own/own", true, "vendor", ""},
        {"own/other", true, "stranger", "error.vendor"},
        {"own/none", true, "", "error.signature"},
    };
    const fs::path stranger = makeKey(temp.path(), "stranger");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // SetUp or the row before may have left a signature; each row starts from an unsigned
        // running copy.
        fs::remove_all(installed / "Contents/_CodeSignature");
        if (row.runningSigned) sign(installed, vendorKey);
        const std::string served = "/" + std::to_string(++releases) + ".zip";
        // Declared outside the lambda because the server reads the zip only when stage() asks for
        // it.
        TemporaryFolder folder;
        UpdateInfo info = [&] {
            if (*row.packageKey) return release(std::string(row.packageKey) == "vendor" ? vendorKey : stranger, served);
            makeBundle(folder.path() / "Quillora.app", "2.5.0");
            fs::path zip = folder.path() / "unsigned.zip";
            zipFolder(folder.path(), zip);
            return handMade(zip, served);
        }();
        if (*row.expected) {
            EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get(row.expected));
        } else {
            EXPECT_EQ(Updater::stage(info), root() / "2.5.0/Quillora.app");
        }
    }
    // Were this text missing and the key handed back in its place, the comparisons above could
    // hold without a real message.
    EXPECT_NE(Texts::get("error.unsigned"), "error.unsigned");
}

TEST_F(Staging, WithoutTheSigningToolInTheRunningCopyNothingIsAccepted) {
    UpdateInfo info = release(vendorKey);
    // The package carries a signing tool of its own, put there by makeBundle(), but staging must
    // not fall back on it.
    fs::remove(installed / "Contents/Resources/quillora-codesign");
    EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.unsigned"));
}

TEST_F(Staging, AStagedBundleWithoutATeamFailsWhenTheRunningCopyHasOne) {
    UpdateInfo info = release(vendorKey);
    // A signing tool that passes every check but reports no team for anything but the running copy.
    writeFile(installed / "Contents/Resources/quillora-codesign",
              "#!/bin/sh\n"
              "[ \"$1\" = --verify ] && exit 0\n"
              "echo Identifier=de.orvik.quillora\n"
              "if [ \"$3\" = \"" + installed.string() + "\" ]; then echo TeamIdentifier=ABCDE12345; "
              "else echo TeamIdentifier=not set; echo TeamIdentifier=ABCDE12345; fi\n"
              "echo KeyFingerprint=ABCDE12345" + std::string(54, '0') + "\n",
              0755);
    EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.vendor"));
}

// The team is a short form of the key's fingerprint, and another key with the same first digits can
// be searched for. Stand-in for such a key: the running copy's signing tool shows one team for every
// bundle, so only the whole key can tell the stranger's package from the vendor's.
TEST_F(Staging, AnotherKeyWithTheSameTeamIsRefused) {
    const fs::path tool = installed / "Contents/Resources/quillora-codesign";
    fs::rename(tool, tool.string() + ".real");
    writeFile(tool,
              "#!/bin/sh\n\"$0.real\" \"$@\" >\"$0.out\"; status=$?\n"
              "sed 's/^TeamIdentifier=[0-9A-F]\\{10\\}$/TeamIdentifier=ABCDE12345/' \"$0.out\"\nexit $status\n",
              0755);
    auto shows = [&](const fs::path& bundle) { return run(tool, {"-dv", "--verbose=2", bundle.string()}).output; };
    ASSERT_NE(shows(installed).find("TeamIdentifier=ABCDE12345\n"), std::string::npos) << shows(installed);

    EXPECT_EQ(textOf([&] { Updater::stage(release(makeKey(temp.path(), "stranger"))); }), Texts::get("error.vendor"));
    EXPECT_EQ(Updater::stage(release(vendorKey, "/vendor.zip")), root() / "2.5.0/Quillora.app");
}

// The running copy is 2.4.1. A signed package is accepted only when it is this application in
// exactly the offered version and that version is newer; a lying or replayed manifest cannot
// downgrade or side-grade it.
TEST_F(Staging, TheStagedBundleMustBeTheOfferedNewerVersionOfThisApplication) {
    // `staged` and `build` go into the package, `offered` into the UpdateInfo. Build 0 equals no
    // build part, so 2.5.0 with build 0 fits the offer 2.5.0, while build 3 makes it 2.5.0+3 and
    // does not.
    struct Case {
        const char* staged;
        const char* build;
        const char* offered;
        const char* identifier;
        bool accepted;
    };
    const Case cases[] = {
        {"2.5.0", "0", "2.5.0", "de.orvik.quillora", true},
        {"1.0.0", "0", "2.5.0", "de.orvik.quillora", false},   // an older package offered as new
        {"2.6.0", "0", "2.5.0", "de.orvik.quillora", false},   // another version than offered
        {"2.5.0", "3", "2.5.0", "de.orvik.quillora", false},   // another build than offered
        {"2.4.1", "0", "2.4.1", "de.orvik.quillora", false},   // the running version again
        {"2.4.0", "0", "2.4.0", "de.orvik.quillora", false},   // older, though as offered
        {"2.5.0", "0", "2.5.0", "de.orvik.other", false},      // another application
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.staged) + "+" + c.build + " offered as " + c.offered + " from " + c.identifier);
        // The version here is a placeholder that the release tool overwrites; the identifier is
        // what survives into the package.
        std::string plist = infoPlist("0.0.1", "0");
        plist.replace(plist.find("de.orvik.quillora"), std::string("de.orvik.quillora").size(), c.identifier);
        writeFile(source / "Contents/Info.plist", plist);
        std::string name = "/v" + std::to_string(++releases) + ".zip";
        fs::path out = temp.path() / ("out" + std::to_string(releases));
        Release made = makeRelease(source, vendorKey, server.url(name), out, c.staged, c.build);
        server.serve(name, made.zip);
        UpdateInfo info{c.offered, *Url::parse(server.url(name)), made.sha256};

        if (c.accepted) {
            EXPECT_EQ(Updater::stage(info), root() / c.offered / "Quillora.app");
        } else {
            // The refusals share one message, which names the offered version and not the one
            // found in the package.
            EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.version", {c.offered}));
        }
        // Staging only prepares the new copy; the running version stays the same even after a
        // success.
        EXPECT_EQ(Updater::current(), "2.4.1");
    }
}

// A signing tool that never ends (it waits on a child of its own, which holds the output open):
// staging ends at the deadline, or at once when it is stopped, and nothing of the tool stays.
class HungTool : public Staging {
protected:
    void SetUp() override {
        Staging::SetUp();
        // The process number is written to a second file and then moved into place, so whoever
        // sees `pidFile` finds a complete number in it.
        writeFile(installed / "Contents/Resources/quillora-codesign",
                  "#!/bin/sh\n/bin/sleep 600 &\necho $! >'" + pidFile.string() + ".tmp'\n"
                  "mv '" + pidFile.string() + ".tmp' '" + pidFile.string() + "'\nwait\n",
                  0755);
    }
    // The limit belongs to the whole process, so a shortened one would carry over into later
    // tests.
    void TearDown() override { Updater::toolSeconds = 120; }
    bool childGone() {
        pid_t child = std::stoi(readFile(pidFile));
        // An ended process keeps its /proc entry until it is reaped, so this waits for both and
        // polls instead of looking once.
        return eventually([&] { return !fs::exists("/proc/" + std::to_string(child)); }, 10);
    }
    fs::path pidFile = temp.path() / "tool.pid";
};

TEST_F(HungTool, EndsAtTheDeadline) {
    UpdateInfo info = release(vendorKey);
    // Far below the 600 seconds of the sleep, yet the script needs time to write the number that
    // childGone() reads.
    Updater::toolSeconds = 0.5;
    EXPECT_EQ(textOf([&] { Updater::stage(info); }),
              Texts::get("error.tool", {(installed / "Contents/Resources/quillora-codesign").string()}));
    EXPECT_TRUE(childGone());
}

TEST_F(HungTool, StopsWhenStagingIsStopped) {
    UpdateInfo info = release(vendorKey);
    std::stop_source stop;
    std::thread quit([&] {
        // Waits until the tool is running, so the stop meets the tool and not the download or the
        // unpacking.
        eventually([&] { return fs::exists(pidFile); }, 30);
        stop.request_stop();
    });
    std::string text = textOf([&] { Updater::stage(info, {}, UrlSession::shared(), stop.get_token()); });
    quit.join();
    // The message is the same as at the deadline.
    EXPECT_EQ(text, Texts::get("error.tool", {(installed / "Contents/Resources/quillora-codesign").string()}));
    EXPECT_TRUE(childGone());
}

// Unpacking into a full file system says so and gives the space back at once.
TEST_F(Staging, OutOfSpaceWhileUnpackingSaysSoAndFreesTheSpace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    // Compresses to almost nothing, unpacks to more than the file system holds.
    writeFile(source / "Contents/Resources/zeros", std::string(16u << 20, '\0'));
    // Made before the mount and outside the cache, so the release takes none of the small file
    // system's space.
    UpdateInfo info = release(vendorKey);
    fs::path cache = temp.path() / "cache";
    fs::create_directories(cache);
    ASSERT_EQ(run("/bin/mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", cache.string()}).status, 0);
    // Runs on a failed assertion too, and before the fixture removes the temporary folder that
    // holds the mount point.
    ScopeExit unmount([&] { run("/bin/umount", {cache.string()}); });

    EXPECT_EQ(textOf([&] { Updater::stage(info); }), Texts::get("error.noSpace"));
    // Here the version folder goes as well, unlike after a failed download, because a
    // half-unpacked bundle would hold on to the space.
    EXPECT_FALSE(fs::exists(root() / "2.5.0"));
    EXPECT_FALSE(fs::exists(root() / "Quillora-2.5.0.zip"));
    struct statvfs space {};
    ASSERT_EQ(statvfs(cache.c_str(), &space), 0);
    // More than nine tenths must be free, which leaves room for the remaining folders. With 4 KiB
    // blocks the 4 MiB make 1024 blocks, so at least 922 must be free: 9220 is above 9216, 9210 is
    // not.
    EXPECT_GT(space.f_bfree * 10, space.f_blocks * 9) << "the space was not given back";
}

} // namespace
} // namespace quillora::test::stage
