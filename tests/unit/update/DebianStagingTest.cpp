/*
 * Builds real Debian packages, serves them from a test server and passes offers for them to
 * Updater::stageDebian. An offer carries a checksum and a signature, and the installed bundle,
 * signed with the vendor key, decides whose signature counts. Tests either inspect the staged file
 * or compare the text of the refusal, which shows which check stopped the package.
 */
#include <gtest/gtest.h>
#include "StageTestSupport.h"
#include "platform/Sha256.h"
#include "texts/Texts.h"
#include "update/DebianStaging.h"
#include "update/UpdateError.h"

namespace quillora::test::stage {
namespace {

// A minimal Debian package with the given name and version.
fs::path makeDeb(const fs::path& folder, const std::string& package, const std::string& version) {
    // Lays out a package tree and lets dpkg-deb pack it. The file name has no architecture part,
    // as in quillora_2.5.0.deb, so the staged name quillora_2.5.0_amd64.deb cannot simply be
    // copied from the address. Throws on failure, because gtest's ASSERT macros cannot be used in
    // a function that returns a value.
    fs::path tree = folder / (package + "-" + version);
    writeFile(tree / "DEBIAN/control", "Package: " + package + "\nVersion: " + version +
                                           "\nArchitecture: amd64\nMaintainer: t <t@example.invalid>\n"
                                           "Description: test\n");
    writeFile(tree / "opt/marker", version + "\n");
    fs::path deb = folder / (package + "_" + version + ".deb");
    auto result = run("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", tree.string(), deb.string()});
    if (result.status != 0) throw std::runtime_error("dpkg-deb failed: " + result.output);
    return deb;
}

// Signs in place, which leaves a .sig beside the file, and returns its 128 hex digits without the
// final newline.
std::string signatureOf(const fs::path& file, const fs::path& key) {
    auto result = run(codesignTool(), {"--sign-file", file.string(), "--key", key.string()});
    if (result.status != 0) throw std::runtime_error("signing failed: " + result.output);
    return readFile(file.string() + ".sig").substr(0, 128);
}

// The order of the members matters: installed needs temp, and mainBundle needs installed.
// mainBundle is constructed before SetUp creates and signs the bundle at that path.
class DebianStaging : public ::testing::Test {
protected:
    void SetUp() override {
        // Moves the cache into the temporary folder, where the staging test looks for the result
        // and no real cache is touched.
        environment.set("XDG_CACHE_HOME", (temp.path() / "cache").string());
        vendorKey = makeKey(temp.path(), "vendor");
        makeBundle(installed, "2.4.1");
        sign(installed, vendorKey);
    }
    // Release 2.5.0 whose Debian package is `deb`, signed with `key` (its checksum is the served file's).
    UpdateInfo offer(const fs::path& deb, const fs::path& key, const std::string& served = {}) {
        // Each answer has an address of its own: the server keeps the first handler of a path.
        std::string name = "/" + std::to_string(++offers) + "/" + deb.filename().string();
        // With served left empty the package itself is delivered; otherwise those bytes go into a
        // file of their own, such as served3.deb for the third offer.
        fs::path file = served.empty() ? deb : temp.path() / ("served" + std::to_string(offers) + ".deb");
        if (!served.empty()) writeFile(file, served);
        server.serve(name, file);
        UpdateInfo info{"2.5.0", *Url::parse(server.url("/Quillora-2.5.0.zip")), std::string(64, 'a')};
        // Checksum and signature are taken from deb even when other bytes are served, which is how
        // a damaged download is simulated.
        info.debian = DebianPackageInfo{*Url::parse(server.url(name)), Sha256::hexOf(readFile(deb)), signatureOf(deb, key)};
        return info;
    }
    // Turns the outcome into text for one comparison. A call that succeeds gives "(no error)", so
    // a missing refusal shows up as a mismatch; exceptions of other types pass through and fail
    // the test.
    std::string refusal(const UpdateInfo& info) {
        try {
            Updater::stageDebian(info, "quillora");
        } catch (const UpdateError& error) {
            return error.errorDescription.value_or("");
        }
        return "(no error)";
    }

    TemporaryFolder temp;
    ScopedEnvironment environment;
    fs::path installed = temp.path() / "installed/Quillora.app";
    fs::path vendorKey;
    MainBundle mainBundle{installed};
    PackageServer server;
    int offers = 0;
};

TEST_F(DebianStaging, StagesTheSignedNewerPackageWithItsSignatureBeside) {
    fs::path deb = makeDeb(temp.path(), "quillora", "2.5.0");
    fs::path staged = Updater::stageDebian(offer(deb, vendorKey), "quillora");
    EXPECT_EQ(staged, temp.path() / "cache/de.orvik.quillora/update/quillora_2.5.0_amd64.deb");
    EXPECT_EQ(readFile(staged), readFile(deb));
    // The staged pair must still verify against the installed bundle, so the signature has to be
    // kept in a form that the tool reads.
    EXPECT_EQ(run(codesignTool(), {"--verify-file", staged.string(), "--signature", staged.string() + ".sig",
                                   installed.string()}).status, 0);
}

TEST_F(DebianStaging, RefusesWhatTheRunningBundleCannotVouchFor) {
    fs::path other = makeKey(temp.path(), "other");
    fs::path good = makeDeb(temp.path(), "quillora", "2.5.0");
    // The offers are built inside the loop, one per case. In both version cases the checksum and
    // signature are right, so only the package's own name or version can cause the refusal. The
    // truncated file matches neither checksum nor signature, and the expected text shows that the
    // checksum is judged first.
    struct Case {
        const char* name;
        std::function<UpdateInfo()> offered;
        std::string text;
    } cases[] = {
        {"foreign signature", [&] { return offer(good, other); }, Texts::get("error.signature")},
        {"another package", [&] { return offer(makeDeb(temp.path(), "quillora-tools", "2.5.0"), vendorKey); },
         Texts::get("error.version", {"2.5.0"})},
        {"older than offered", [&] { return offer(makeDeb(temp.path(), "quillora", "2.4.0"), vendorKey); },
         Texts::get("error.version", {"2.5.0"})},
        {"truncated download",
         [&] { return offer(good, vendorKey, readFile(good).substr(0, readFile(good).size() / 2)); },
         Texts::get("error.checksum")},
        {"no Debian package offered",
         [&] {
             UpdateInfo info = offer(good, vendorKey);
             info.debian.reset();
             return info;
         },
         Texts::get("error.noDebianPackage")},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.offered()), c.text) << c.name;
}

TEST_F(DebianStaging, AnUnsignedRunningBundleTrustsNoPackage) {
    fs::path bare = temp.path() / "bare/Quillora.app";
    makeBundle(bare, "2.4.1");
    // Takes the place of the fixture's signed bundle as the running one. The package is properly
    // signed with the vendor key, yet an unsigned bundle offers no key to check it with.
    MainBundle running{bare};
    EXPECT_EQ(refusal(offer(makeDeb(temp.path(), "quillora", "2.5.0"), vendorKey)), Texts::get("error.signature"));
}

TEST_F(DebianStaging, OnlyAFileThatDpkgRecordsHasAnOwner) {
    EXPECT_EQ(Updater::dpkgPackageOf("/usr/bin/dpkg"), "dpkg");
    // This file exists, but the test wrote it itself, so no package records it.
    EXPECT_EQ(Updater::dpkgPackageOf(installed / "Contents/MacOS/Quillora"), std::nullopt);
    // A pattern would match files of many packages.
    EXPECT_EQ(Updater::dpkgPackageOf("/usr/bin/dpk*"), std::nullopt);
}

} // namespace
} // namespace quillora::test::stage
