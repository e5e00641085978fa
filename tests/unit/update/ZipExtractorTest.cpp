#include <gtest/gtest.h>
#include <sys/stat.h>
#include <set>
#include "StageTestSupport.h"
#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"
#include "platform/ZipExtractor.h"

namespace quillora::test::stage {
namespace {

// Builds a zip with Python's zipfile; the body uses f(name, data, mode), d(name), l(name, target)
// and may patch the finished bytes through patch(old, new).
void makeZip(const fs::path& zip, const std::string& body) {
    // The body runs between the helpers and z.close(), so it can use z and add directly. The Unix
    // mode belongs in the upper 16 bits of external_attr. Patches wait until the archive is
    // closed, because the central directory is written only then. With the default count of 1 a
    // patch changes just the first match, which for an entry's name is its local header.
    std::string script = R"PY(
import sys, zipfile, stat
out = sys.argv[1]
z = zipfile.ZipFile(out, "w", zipfile.ZIP_STORED)
def add(name, data, mode):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    z.writestr(info, data)
def f(name, data=b"data", mode=0o100644): add(name, data, mode)
def d(name, mode=0o040755): add(name, b"", mode)
def l(name, target): add(name, target, 0o120777)
patches = []
def patch(old, new, count=1): patches.append((old, new, count))
)PY" + body + R"PY(
z.close()
data = open(out, "rb").read()
for old, new, count in patches:
    assert old in data, old
    data = data.replace(old, new, count)
open(out, "wb").write(data)
)PY";
    // A patch whose old text is not found stops the script. That surfaces here as a plain
    // runtime_error, so a badly built archive cannot pass for a refused one.
    auto result = run("/usr/bin/python3", {"-c", script, zip.string()});
    if (result.status != 0) throw std::runtime_error("python3 failed: " + result.output);
}

class ZipExtractorTest : public ::testing::Test {
protected:
    // Unpacks into a fresh folder V beside the archive; whatever happens, nothing may appear
    // anywhere but in V.
    void extract(const std::string& body) {
        makeZip(zip, body);
        fs::create_directories(destination);
        // The check sits in a destructor so that it also runs while an exception from the
        // extractor is passing through. Refused archives are thus examined for leftovers as well.
        struct Check {
            ZipExtractorTest* test;
            ~Check() {
                std::set<std::string> names;
                for (const auto& entry : fs::directory_iterator(test->temp.path())) names.insert(entry.path().filename());
                EXPECT_EQ(names, (std::set<std::string>{"V", "package.zip"}));
                std::set<std::string> inside;
                for (const auto& entry : fs::directory_iterator(test->temp.path() / "V")) inside.insert(entry.path().filename());
                for (const auto& name : inside) EXPECT_TRUE(name == "Quillora.app" || name == "README") << name;
            }
        } check{this};
        ZipExtractor::extract(zip, destination);
    }
    // Only UnsafeEntry is caught, so another exception fails the test. The name is compared
    // exactly as it stands in the archive, for example "Quillora.app//a" with both slashes.
    void expectRefused(const std::string& body, const std::string& entry) {
        try {
            extract(body);
            ADD_FAILURE() << "accepted: " << entry;
        } catch (const ZipExtractor::UnsafeEntry& refused) {
            EXPECT_EQ(refused.entry, entry);
        }
    }

    // Must stay the first of the three members, as the two paths below are built from it.
    TemporaryFolder temp;
    fs::path zip = temp.path() / "package.zip";
    fs::path destination = temp.path() / "V";
};

TEST_F(ZipExtractorTest, UnpacksFilesFoldersAndInnerSymlinksWithPlainModes) {
    // With this mask a file created as 0755 would end up as 0700, so the modes expected below show
    // that the extractor does not depend on the mask of the process.
    mode_t old = umask(077);
    extract(R"PY(
d("Quillora.app/")
d("Quillora.app/Contents/", 0o040700)
f("Quillora.app/Contents/MacOS/Quillora", b"#!/bin/sh\n", 0o104700)
f("Quillora.app/Contents/Info.plist", b"<plist/>", 0o100666)
f("Quillora.app/Contents/Resources//deep//x.txt", b"x", 0o100600)
l("Quillora.app/Contents/Resources/run", b"../MacOS/Quillora")
l("README", b"Quillora.app/Contents/Info.plist")
)PY");
    umask(old);
    fs::path app = destination / "Quillora.app";
    // Uses lstat so that a link would not be followed, and keeps the bits above 0777. The setuid
    // bit in 0o104700 would therefore show up if it survived; expected is 0755.
    auto mode = [](const fs::path& p) {
        struct stat s;
        lstat(p.c_str(), &s);
        return s.st_mode & 07777;
    };
    EXPECT_EQ(readFile(app / "Contents/MacOS/Quillora"), "#!/bin/sh\n");
    EXPECT_EQ(mode(app / "Contents/MacOS/Quillora"), 0755u);
    EXPECT_EQ(mode(app / "Contents/Info.plist"), 0644u);
    // The doubled slashes in the entry's name collapse, and "deep" has no entry of its own, so the
    // extractor has to create that folder itself, with mode 0755.
    EXPECT_EQ(mode(app / "Contents/Resources/deep/x.txt"), 0644u);
    EXPECT_EQ(mode(app / "Contents"), 0755u);
    EXPECT_EQ(mode(app / "Contents/Resources/deep"), 0755u);
    EXPECT_EQ(fs::read_symlink(app / "Contents/Resources/run"), "../MacOS/Quillora");
    EXPECT_EQ(readFile(destination / "README"), "<plist/>");
}

TEST_F(ZipExtractorTest, TheZipLibraryLoadsWithTheFirstPackageNotWithTheProgram) {
    if (test::anotherTestRanInThisProcess()) {
        EXPECT_TRUE(test::passesInAProcessOfItsOwn()) << "an earlier test ran here; a new process did not pass";
        return;
    }
    EXPECT_FALSE(libraryMapped("libzip.so")) << "libzip was loaded before any package";
    extract(R"PY(f("Quillora.app/Contents/Info.plist", b"<plist/>"))PY");
    EXPECT_EQ(readFile(destination / "Quillora.app/Contents/Info.plist"), "<plist/>");
    EXPECT_TRUE(libraryMapped("libzip.so"));
}

TEST_F(ZipExtractorTest, RefusesNamesThatCouldLeaveOrConfuseTheFolder) {
    // Each body is read twice, first by C++ and then by Python: four backslashes here are one in
    // the archive. Where two entries are given, the first is fine and the second collides with it:
    // "Quillora.app//a" is the same place as "Quillora.app/a". The last three rows are a pipe, a
    // device and a symlink whose name ends like a folder's.
    const std::pair<const char*, const char*> cases[] = {
        {"f('/etc/quillora-x')", "/etc/quillora-x"},
        {"f('Quillora.app/../x')", "Quillora.app/../x"},
        {"f('..')", ".."},
        {"f('Quillora.app/x/..')", "Quillora.app/x/.."},
        {"f('Quillora.app/./x')", "Quillora.app/./x"},
        {"f('Quillora.app\\\\..\\\\..\\\\x')", "Quillora.app\\..\\..\\x"},
        {"f('C:x')", "C:x"},
        {"f('Quillora.app/a\\x01b')", "Quillora.app/a\x01" "b"},
        {"f('Quillora.app/a')\nf('Quillora.app//a')", "Quillora.app//a"},
        {"d('Quillora.app/a/')\nf('Quillora.app/a')", "Quillora.app/a"},
        {"f('Quillora.app/pipe', b'', 0o010644)", "Quillora.app/pipe"},
        {"f('Quillora.app/dev', b'', 0o020644)", "Quillora.app/dev"},
        {"add('Quillora.app/d/', b'', 0o120777)", "Quillora.app/d/"},
    };
    for (const auto& [body, entry] : cases) {
        SCOPED_TRACE(body);
        // A refused archive may have unpacked its earlier entries, which must not collide with
        // those of the next row.
        fs::remove_all(destination);
        expectRefused(body, entry);
    }
}

TEST_F(ZipExtractorTest, RefusesSymlinksThatLeadOutOfTheBundle) {
    // For the pair of links, "up" leads from a/b/c to a. Read as plain text, "up/../.." from a/b/c
    // is a/b, but followed on disk it goes from a to Quillora.app and on to its parent. In the
    // last row the link is the entry named, not the file written through it. A link to a missing
    // target is refused too.
    const std::pair<const char*, const char*> cases[] = {
        {"l('Quillora.app/l', b'../../x')", "Quillora.app/l"},
        {"l('Quillora.app/l', b'/etc')", "Quillora.app/l"},
        {"l('Quillora.app/l', b'..')", "Quillora.app/l"},
        {"l('Quillora.app/l', b'../Other.app')", "Quillora.app/l"},
        {"l('README', b'../x')", "README"},
        {"l('Quillora.app/l', b'missing')", "Quillora.app/l"},
        // Each link looks harmless on its own; together the second climbs above the bundle.
        {"l('Quillora.app/a/b/c/up', b'../..')\nl('Quillora.app/a/b/c/x', b'up/../..')", "Quillora.app/a/b/c/x"},
        // Writing through a symlink is never allowed, even one pointing inside.
        {"d('Quillora.app/Contents/')\nl('Quillora.app/l', b'Contents')\nf('Quillora.app/l/x')", "Quillora.app/l"},
    };
    for (const auto& [body, entry] : cases) {
        SCOPED_TRACE(body);
        fs::remove_all(destination);
        expectRefused(body, entry);
    }
}

TEST_F(ZipExtractorTest, ADamagedArchiveIsAFailure) {
    // Old and new text have the same length in each patch, so the offsets in the archive stay
    // right and only the intended damage is seen. The last row spoils the signature of the end
    // record, without which the central directory cannot be found.
    const char* cases[] = {
        // The local header names another place than the central directory.
        "f('Quillora.app/aaaa')\npatch(b'Quillora.app/aaaa', b'Quillora.app/../a')",
        // Stored data that no longer matches its CRC.
        "f('Quillora.app/x', b'0123456789' * 10)\npatch(b'0123456789' * 10, b'0123456789' * 9 + b'012345678X')",
        "z.writestr('x', b'y')\npatch(b'PK\\x05\\x06', b'PK\\x05\\x07')",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        fs::remove_all(destination);
        EXPECT_THROW(extract(body), ZipExtractor::Failure);
    }
}

} // namespace
} // namespace quillora::test::stage
