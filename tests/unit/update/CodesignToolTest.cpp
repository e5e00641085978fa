#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <functional>
#include <regex>
#include "StageTestSupport.h"
#include "platform/Sha256.h"

namespace quillora::test::stage {
namespace {

// Returns the rest of the line after the equals sign, so "TeamIdentifier=not set" gives "not set";
// nullopt means that there is no such line at all. Group 1 is only the start of the line, hence
// the value in group 2.
std::optional<std::string> teamLine(const std::string& output) {
    std::smatch match;
    if (std::regex_search(output, match, std::regex("(^|\n)TeamIdentifier=([^\n]*)"))) return match[2].str();
    return std::nullopt;
}

// Any nonzero status counts as a failed verification, whatever its cause. A test that expects
// false should therefore first show that the same bundle verified, or know why it cannot.
bool verifies(const fs::path& app) {
    return run(codesignTool(), {"--verify", "--deep", "--strict", app.string()}).status == 0;
}

class CodesignTool : public ::testing::Test {
protected:
    void SetUp() override {
        key = makeKey(temp.path(), "vendor");
        makeBundle(app, "2.5.0");
    }
    // Must stay declared before app, whose initialiser calls temp.path(); members are initialised
    // in the order of declaration.
    TemporaryFolder temp;
    fs::path key;
    fs::path app = temp.path() / "Quillora.app";
};

TEST_F(CodesignTool, ASignedBundleVerifiesAndNamesItsTeam) {
    sign(app, key);
    EXPECT_TRUE(verifies(app));
    auto shown = run(codesignTool(), {"-dv", "--verbose=2", app.string()});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.output.find("Identifier=de.orvik.quillora\n"), std::string::npos) << shown.output;
    auto team = teamLine(shown.output);
    ASSERT_TRUE(team);
    EXPECT_TRUE(std::regex_match(*team, std::regex("[0-9A-F]{10}"))) << *team;
    // The team is the short form of the whole fingerprint, the key's SHA-256, that names the key.
    std::smatch fingerprint;
    ASSERT_TRUE(std::regex_search(shown.output, fingerprint, std::regex("\nKeyFingerprint=([0-9A-F]{64})\n")))
        << shown.output;
    std::string digest = Sha256::hexOf(readFile(app / "Contents/_CodeSignature/PublicKey"));
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(fingerprint[1].str(), digest);
    EXPECT_EQ(fingerprint[1].str().substr(0, 10), *team);

    // The same key gives the same team on another bundle; another key another team.
    fs::path other = temp.path() / "other/Quillora.app";
    makeBundle(other, "9.9.9");
    sign(other, key);
    EXPECT_EQ(teamLine(run(codesignTool(), {"-dv", "--verbose=2", other.string()}).output), team);
    sign(other, makeKey(temp.path(), "stranger"));
    EXPECT_TRUE(verifies(other));
    auto strangerTeam = teamLine(run(codesignTool(), {"-dv", "--verbose=2", other.string()}).output);
    ASSERT_TRUE(strangerTeam);
    EXPECT_NE(*strangerTeam, *team);
}

// Checked and shown in one run, in either order of the options: the team only after a good check.
TEST_F(CodesignTool, AVerificationThatAlsoDisplaysNamesTheTeamOnlyWhenTheSignatureHolds) {
    sign(app, key);
    const std::string team = *teamLine(run(codesignTool(), {"-dv", "--verbose=2", app.string()}).output);
    for (const auto& arguments : {std::vector<std::string>{"--verify", "--deep", "--strict", "-dv", "--verbose=2"},
                                  std::vector<std::string>{"-dv", "--verify", "--strict"}}) {
        auto withBundle = arguments;
        withBundle.push_back(app.string());
        auto good = run(codesignTool(), withBundle);
        EXPECT_EQ(good.status, 0) << good.output;
        EXPECT_EQ(teamLine(good.output), team);
    }
    writeFile(app / "Contents/Resources/quillora-server", "#!/bin/sh\necho changed\n", 0755);
    auto broken = run(codesignTool(), {"--verify", "--deep", "--strict", "-dv", "--verbose=2", app.string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(teamLine(broken.output), std::nullopt) << broken.output;
}

TEST_F(CodesignTool, AnUnsignedBundleHasNoTeamAndFailsVerification) {
    auto shown = run(codesignTool(), {"-dv", "--verbose=2", app.string()});
    // The tool prints the line even without a signature; a missing line would give nullopt and
    // fail here.
    EXPECT_EQ(teamLine(shown.output), "not set");
    EXPECT_FALSE(verifies(app));
}

TEST_F(CodesignTool, AnyChangeAfterSigningFailsVerification) {
    // Each entry makes its change to a freshly signed copy and captures nothing, so entries can be
    // added or reordered freely.
    const std::pair<const char*, std::function<void(const fs::path&)>> changes[] = {
        {"a changed byte", [](const fs::path& a) { writeFile(a / "Contents/Resources/MenuIcon.svg", "<svg/>\r", 0644); }},
        {"a changed mode", [](const fs::path& a) { fs::permissions(a / "Contents/Resources/MenuIcon.svg", fs::perms(0755)); }},
        {"a changed folder mode", [](const fs::path& a) { fs::permissions(a / "Contents/Resources", fs::perms(0775)); }},
        {"an added file", [](const fs::path& a) { writeFile(a / "Contents/Resources/extra", ""); }},
        {"an added empty folder", [](const fs::path& a) { fs::create_directory(a / "Contents/Plugins"); }},
        {"a removed file", [](const fs::path& a) { fs::remove(a / "Contents/Resources/MenuIcon.svg"); }},
        {"a changed symlink target", [](const fs::path& a) {
             // Removes the link itself, not what it points to. The new target resolves to
             // Contents/Info.plist, still inside the bundle, so the case is about a changed target
             // and not about a link that leads out.
             fs::remove(a / "Contents/Resources/launcher");
             fs::create_symlink("../Info.plist", a / "Contents/Resources/launcher");
         }},
        {"a symlink in place of a file", [](const fs::path& a) {
             // Reading Contents/MacOS/Quillora still yields the same bytes through the link, so
             // comparing content alone would not notice the swap.
             fs::rename(a / "Contents/MacOS/Quillora", a / "Contents/MacOS/Real");
             fs::create_symlink("Real", a / "Contents/MacOS/Quillora");
         }},
        {"a file beside Contents", [](const fs::path& a) { writeFile(a / "README", "hi"); }},
        {"a named pipe", [](const fs::path& a) { mkfifo((a / "Contents/Resources/pipe").c_str(), 0644); }},
        {"a flipped signature bit", [](const fs::path& a) {
             fs::path file = a / "Contents/_CodeSignature/CodeSignature";
             std::string bytes = readFile(file);
             // Toggles the lowest bit of the eleventh byte and keeps the length, the smallest
             // possible damage to the file.
             bytes[10] ^= 1;
             writeFile(file, bytes);
         }},
        {"an extra file in the signature folder", [](const fs::path& a) { writeFile(a / "Contents/_CodeSignature/x", ""); }},
        {"a rewritten manifest", [](const fs::path& a) {
             fs::path file = a / "Contents/_CodeSignature/CodeResources";
             writeFile(file, readFile(file) + "file 0644 00 extra\n");
         }},
        {"Contents replaced by a symlink", [](const fs::path& a) {
             // The real folder moves beside the bundle, and "../RealContents" leads back to it
             // from there. Paths below Contents still open the same files; only the outermost
             // entry has become a link.
             fs::rename(a / "Contents", a.parent_path() / "RealContents");
             fs::create_symlink("../RealContents", a / "Contents");
         }},
    };
    for (const auto& [name, change] : changes) {
        TemporaryFolder each;
        fs::path copy = each.path() / "Quillora.app";
        // Without copy_symlinks the copy would follow links and put regular files in their place,
        // and the symlink cases would no longer start from a link.
        fs::copy(app, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        sign(copy, key);
        // Stops the test when the untouched copy does not verify, because the expected failure
        // after the change would then prove nothing.
        ASSERT_TRUE(verifies(copy)) << name;
        change(copy);
        EXPECT_FALSE(verifies(copy)) << name;
    }
}

TEST_F(CodesignTool, AnotherSignersKeyInTheSignatureFolderFails) {
    fs::path other = temp.path() / "other/Quillora.app";
    // fs::copy creates the bundle folder but not its missing parents.
    fs::create_directories(other.parent_path());
    fs::copy(app, other, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    sign(app, key);
    // Both bundles have the same content, so the signer is the only difference between their
    // signature folders.
    sign(other, makeKey(temp.path(), "stranger"));
    // A signature with a key that did not make it.
    fs::copy_file(other / "Contents/_CodeSignature/PublicKey", app / "Contents/_CodeSignature/PublicKey",
                  fs::copy_options::overwrite_existing);
    EXPECT_FALSE(verifies(app));
}

TEST_F(CodesignTool, SigningRefusesWhatCouldNotBeVerified) {
    fs::create_symlink("/etc/passwd", app / "Contents/Resources/escape");
    EXPECT_NE(run(codesignTool(), {"--sign", "--key", key.string(), app.string()}).status, 0);
    fs::remove(app / "Contents/Resources/escape");
    // Climbs from Contents/Resources through Contents and Quillora.app to the folder that holds
    // the bundle, one level too far. The first link tried an absolute target, this one a relative
    // one.
    fs::create_symlink("../../../outside", app / "Contents/Resources/escape");
    EXPECT_NE(run(codesignTool(), {"--sign", "--key", key.string(), app.string()}).status, 0);
    // The link has to go before the key cases, or their nonzero status could still come from it.
    fs::remove(app / "Contents/Resources/escape");

    fs::path ecKey = temp.path() / "ec.pem";
    // Asserted because a missing key file is refused as well, which would hide whether the kind of
    // key matters.
    ASSERT_EQ(run("/usr/bin/openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                                       ecKey.string()}).status, 0);
    EXPECT_NE(run(codesignTool(), {"--sign", "--key", ecKey.string(), app.string()}).status, 0);
    EXPECT_NE(run(codesignTool(), {"--sign", "--key", (temp.path() / "missing.pem").string(), app.string()}).status, 0);
    // None of the refused attempts may leave a signature folder behind.
    EXPECT_FALSE(fs::exists(app / "Contents/_CodeSignature"));
}

TEST_F(CodesignTool, TheKeyMayComeFromTheEnvironmentButNeverFromNowhere) {
    ScopedEnvironment environment;
    // Cleared first, since the variable may be set in the environment that runs the tests.
    environment.set("QUILLORA_SIGNING_KEY", std::nullopt);
    EXPECT_NE(run(codesignTool(), {"--sign", app.string()}).status, 0);
    EXPECT_FALSE(verifies(app));
    environment.set("QUILLORA_SIGNING_KEY", key.string());
    EXPECT_EQ(run(codesignTool(), {"--sign", app.string()}).status, 0);
    EXPECT_TRUE(verifies(app));
}

TEST_F(CodesignTool, AFileSignatureHoldsOnlyForThatFileWithTheKeyOfAValidlySignedBundle) {
    fs::path package = temp.path() / "quillora_2.6.0_amd64.deb";
    writeFile(package, std::string(5000, 'p'));
    ASSERT_EQ(run(codesignTool(), {"--sign-file", package.string(), "--key", key.string()}).status, 0);
    fs::path signature = package.string() + ".sig";
    std::string good = readFile(signature);
    // The signature file is 128 lower-case hex digits, that is 64 bytes, and a newline. The cases
    // below edit this text.
    ASSERT_TRUE(std::regex_match(good, std::regex("[0-9a-f]{128}\n"))) << good;

    fs::path other = makeKey(temp.path(), "other");
    fs::path foreign = temp.path() / "foreign.deb";
    // The same bytes signed with another key, so its signature differs from the good one by signer
    // and not by content.
    writeFile(foreign, readFile(package));
    ASSERT_EQ(run(codesignTool(), {"--sign-file", foreign.string(), "--key", other.string()}).status, 0);
    fs::path unsignedApp = temp.path() / "Unsigned.app";
    makeBundle(unsignedApp, "2.5.0");
    sign(app, key);

    // A case applies its change to the restored files and then verifies the package against its
    // bundle; holds is the expected outcome.
    struct Case {
        const char* name;
        std::function<void()> change;
        fs::path bundle;
        bool holds;
    } cases[] = {
        {"as signed", [] {}, app, true},
        {"upper-case digits", [&] { writeFile(signature, "AB" + good.substr(2)); }, app, false},
        {"one byte more", [&] { writeFile(package, std::string(5000, 'p') + "x"); }, app, false},
        {"truncated", [&] { writeFile(package, std::string(2500, 'p')); }, app, false},
        {"another key's signature", [&] { writeFile(signature, readFile(foreign.string() + ".sig")); }, app, false},
        {"not a signature", [&] { writeFile(signature, "zz" + good.substr(2)); }, app, false},
        {"the bundle is unsigned", [] {}, unsignedApp, false},
        {"the bundle changed after signing",
         [&] { writeFile(app / "Contents/Resources/extra", "x"); }, app, false},
    };
    for (const auto& c : cases) {
        // Package and signature are rewritten and the extra file removed before each case, so that
        // no case inherits an earlier change. The bundle is signed only once, before the loop; a
        // case that alters it in another way needs its own undo here.
        writeFile(package, std::string(5000, 'p'));
        writeFile(signature, good);
        std::error_code ignored;
        fs::remove(app / "Contents/Resources/extra", ignored);
        c.change();
        auto result = run(codesignTool(), {"--verify-file", package.string(), "--signature", signature.string(),
                                           c.bundle.string()});
        EXPECT_EQ(result.status == 0, c.holds) << c.name << ": " << result.output;
    }
}

} // namespace
} // namespace quillora::test::stage
