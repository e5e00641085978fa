/*
 * Checks how Bundle finds things in an application folder: strings in Contents/Info.plist, files
 * in Contents/Resources, the executable's path, and which folder counts as the main bundle. Two
 * tests lay out a small bundle in a temporary folder, and the last reads the one built at
 * QUILLORA_BUNDLE_DIR.
 */
#include <gtest/gtest.h>
#include "support/TemporaryFolder.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

namespace quillora {
namespace {

using test::TemporaryFolder;

TEST(Bundle, InfoValuesAreReadAfreshEachTime) {
    TemporaryFolder folder;
    // Made before the folder exists and kept through every rewrite, so a value cached at any point
    // would fail a later check.
    Bundle bundle(folder / "Quillora.app");
    EXPECT_FALSE(bundle.identifier());

    folder.write("Quillora.app/Contents/Info.plist",
                 *plist::toXml(PlistDict{{"CFBundleIdentifier", "de.orvik.quillora"}, {"Count", 3}}));
    EXPECT_EQ(bundle.identifier(), "de.orvik.quillora");
    EXPECT_FALSE(bundle.infoString("Count")) << "not a string";
    EXPECT_FALSE(bundle.infoString("Missing"));

    folder.write("Quillora.app/Contents/Info.plist",
                 *plist::toXml(PlistDict{{"CFBundleIdentifier", "changed"}, {"OrvikWebsiteBase", "http://127.0.0.2/"}}));
    EXPECT_EQ(bundle.identifier(), "changed");
    EXPECT_EQ(bundle.infoString("OrvikWebsiteBase"), "http://127.0.0.2/");

    // An unreadable list gives no value, not the last good one.
    folder.write("Quillora.app/Contents/Info.plist", "garbage");
    EXPECT_FALSE(bundle.identifier());
}

TEST(Bundle, ResourceOnlyWhenTheFileExists) {
    TemporaryFolder folder;
    Bundle bundle(folder.path());
    folder.write("Contents/Resources/orvik-send", "#!/bin/sh\n", 0755);
    EXPECT_EQ(bundle.resource("orvik-send"), folder / "Contents/Resources/orvik-send");
    EXPECT_FALSE(bundle.resource("quillora-server"));
    // Unlike resource, executablePath answers although no such file was written.
    EXPECT_EQ(bundle.executablePath(), folder / "Contents/MacOS/Quillora");
}

TEST(Bundle, MainIsTwoFoldersAboveTheExecutablesFolderUnlessSetForTesting) {
    // For a test program at /q/Contents/MacOS/test, the three parent_path steps give /q.
    auto executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(Bundle::main().path(), executable.parent_path().parent_path().parent_path());
    Bundle::setMainForTesting(std::filesystem::path("/some/Quillora.app"));
    EXPECT_EQ(Bundle::main().path(), "/some/Quillora.app");
    // Clearing the override brings back the derived path, also for tests that run later in this
    // process.
    Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(Bundle::main().path(), executable.parent_path().parent_path().parent_path());
}

TEST(Bundle, BuiltBundleHasItsIdentifier) {
    Bundle built(QUILLORA_BUNDLE_DIR);
    if (!std::filesystem::exists(built.infoPlistPath())) GTEST_FAIL() << "bundle not built at " << QUILLORA_BUNDLE_DIR;
    EXPECT_EQ(built.identifier(), "de.orvik.quillora");
}

} // namespace
} // namespace quillora
