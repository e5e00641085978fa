#include <gtest/gtest.h>
#include <ctime>
#include <sys/stat.h>
#include <map>
#include <nlohmann/json.hpp>
#include "StageTestSupport.h"
#include "platform/Sha256.h"
#include "platform/ZipExtractor.h"
#include "update/Updater.h"

namespace quillora::test::stage {
namespace {

class ReleaseTool : public ::testing::Test {
protected:
    void SetUp() override {
        key = makeKey(temp.path(), "vendor");
        // The build defaults to 0, so a release without --version is named after 1.0.0 alone, as
        // in Quillora-1.0.0.zip.
        makeBundle(bundle, "1.0.0");
    }
    // The hand-made bundle is no whole build, so it is released without its Debian package.
    Task::Result release(std::vector<std::string> extra, const fs::path& from = {}) {
        std::vector<std::string> arguments = {"--bundle", from.empty() ? bundle.string() : from.string(), "--url", url,
                                              "--out", out.string()};
        if (from.empty()) arguments.push_back("--no-deb");
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(releaseTool(), arguments);
    }
    // Comes before `bundle` and `out`, whose initial values are taken from its path.
    TemporaryFolder temp;
    fs::path key;
    fs::path bundle = temp.path() / "build/Quillora.app";
    fs::path out = temp.path() / "out";
    // The zip is not named after this address: a release of 1.0.0 writes Quillora-1.0.0.zip and
    // still records the address as given.
    std::string url = "https://www.orvik.de/dl/Quillora-2.5.0+7.zip";
};

TEST_F(ReleaseTool, PacksASignedCopyThatTheUpdaterAccepts) {
    std::string sourcePlist = readFile(bundle / "Contents/Info.plist");
    auto result = release({"--key", key.string(), "--version", "2.5.0", "--build", "7"});
    ASSERT_EQ(result.status, 0) << result.output;

    fs::path zip = out / "Quillora-2.5.0+7.zip";
    ASSERT_TRUE(fs::exists(zip));
    std::string manifest = readFile(out / "versions.json");
    // The offer is 2.5.0+7 and the parser is given 2.5.0, so the build part has to count.
    auto info = Updater::parse(manifest, {"www.orvik.de"}, "2.5.0");
    ASSERT_TRUE(info) << manifest;
    EXPECT_EQ(info->version, "2.5.0+7");
    EXPECT_EQ(info->url.string(), url);
    EXPECT_EQ(info->sha256, Sha256::hexOf(readFile(zip)));
    EXPECT_EQ(nlohmann::json::parse(manifest)["quillora"]["version"], "2.5.0+7");

    auto listing = run("/usr/bin/zipinfo", {"-1", zip.string()});
    ASSERT_EQ(listing.status, 0);
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("Quillora.app/")) << line;

    fs::path unpacked = temp.path() / "unpacked";
    fs::create_directories(unpacked);
    ZipExtractor::extract(zip, unpacked);
    fs::path app = unpacked / "Quillora.app";
    // Checked on the unpacked copy, so the signature has to survive both packing and unpacking.
    EXPECT_EQ(run(codesignTool(), {"--verify", "--deep", "--strict", app.string()}).status, 0);
    // A packer that followed links would leave a second copy of the program here, and read_symlink
    // would throw.
    EXPECT_EQ(fs::read_symlink(app / "Contents/Resources/launcher"), "../MacOS/Quillora");
    struct stat status;
    ASSERT_EQ(stat((app / "Contents/MacOS/Quillora").c_str(), &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so 0755 also means that
    // none of those is set.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    std::string plist = readFile(app / "Contents/Info.plist");
    // The source bundle says 1.0.0 and 0, so both values can only come from the arguments.
    EXPECT_NE(plist.find("<string>2.5.0</string>"), std::string::npos);
    EXPECT_NE(plist.find("<string>7</string>"), std::string::npos);

    // The bundle it was made from stays as it was.
    EXPECT_EQ(readFile(bundle / "Contents/Info.plist"), sourcePlist);
    EXPECT_FALSE(fs::exists(bundle / "Contents/_CodeSignature"));
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_TRUE(entry.path().filename() == "versions.json" || entry.path() == zip) << entry.path();
}

TEST_F(ReleaseTool, KeepsTheOtherMembersOfAnExistingManifest) {
    fs::path existing = temp.path() / "existing.json";
    // Only url, sha256 and version below macos may change; the other application, the windows
    // entry and the notes have to come through.
    writeFile(existing, R"({"other": {"a": [1, 2]},
        "quillora": {"version": "1.0.0", "windows": {"url": "w"},
                     "macos": {"notes": "n", "url": "old", "sha256": "old", "version": "1.0.0"}}})");
    auto result = release({"--key", key.string(), "--manifest", existing.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    auto manifest = nlohmann::json::parse(readFile(out / "versions.json"));
    EXPECT_EQ(manifest["other"], nlohmann::json::parse(R"({"a": [1, 2]})"));
    EXPECT_EQ(manifest["quillora"]["windows"]["url"], "w");
    EXPECT_EQ(manifest["quillora"]["macos"]["notes"], "n");
    EXPECT_EQ(manifest["quillora"]["macos"]["url"], url);
    EXPECT_EQ(manifest["quillora"]["macos"]["version"], "1.0.0");
    EXPECT_EQ(manifest["quillora"]["macos"]["sha256"], Sha256::hexOf(readFile(out / "Quillora-1.0.0.zip")));
}

TEST_F(ReleaseTool, WithoutAUsableKeyNothingIsPublished) {
    ScopedEnvironment environment;
    // A value inherited from the shell would stand in for the missing --key, as the last part of
    // this test shows.
    environment.set("QUILLORA_SIGNING_KEY", std::nullopt);
    EXPECT_NE(release({}).status, 0);
    fs::path ecKey = temp.path() / "ec.pem";
    // A valid private key, but of another algorithm than the Ed25519 keys from makeKey().
    ASSERT_EQ(run("/usr/bin/openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                                       ecKey.string()}).status, 0);
    EXPECT_NE(release({"--key", ecKey.string()}).status, 0);
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));

    environment.set("QUILLORA_SIGNING_KEY", key.string());
    EXPECT_EQ(release({}).status, 0);
    EXPECT_TRUE(fs::exists(out / "Quillora-1.0.0.zip"));
}

// Type, mode and content digest of every entry below a folder, so equal listings mean equal trees.
std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status;
        // lstat describes a link itself and not its target. A regular file of mode 0755 gives
        // "33261 " and its digest, a link of mode 0777 gives "41471 -> ../MacOS/Quillora".
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0);
        std::string line = std::to_string(status.st_mode);
        if (S_ISREG(status.st_mode)) line += " " + Sha256::hexOf(readFile(entry.path()));
        if (S_ISLNK(status.st_mode)) line += " -> " + fs::read_symlink(entry.path()).string();
        entries[fs::relative(entry.path(), folder).string()] = line;
    }
    return entries;
}

TEST_F(ReleaseTool, WritesTheDebianPackageOfTheSameStrippedSignedBundleAndSignsIt) {
    auto result = release({"--key", key.string(), "--version", "2.5.0"}, QUILLORA_BUNDLE_DIR);
    ASSERT_EQ(result.status, 0) << result.output;
    fs::path deb = out / "quillora_2.5.0_amd64.deb";
    ASSERT_TRUE(fs::is_regular_file(deb)) << result.output;

    auto info = Updater::parse(readFile(out / "versions.json"), {"www.orvik.de"}, "2.4.0");
    ASSERT_TRUE(info && info->debian);
    EXPECT_EQ(info->debian->url.string(), "https://www.orvik.de/dl/quillora_2.5.0_amd64.deb");
    EXPECT_EQ(info->debian->sha256, Sha256::hexOf(readFile(deb)));
    EXPECT_EQ(info->debian->signature + "\n", readFile(deb.string() + ".sig"));

    fs::path unpacked = temp.path() / "zip";
    fs::create_directories(unpacked);
    ZipExtractor::extract(out / "Quillora-2.5.0.zip", unpacked);
    fs::path zipped = unpacked / "Quillora.app";
    EXPECT_EQ(run(codesignTool(), {"--verify-file", deb.string(), "--signature", deb.string() + ".sig",
                                   zipped.string()}).status, 0);
    auto fields = run("/usr/bin/dpkg-deb", {"--field", deb.string(), "Package", "Version"});
    EXPECT_EQ(fields.output, "Package: quillora\nVersion: 2.5.0\n");

    fs::path root = temp.path() / "root";
    ASSERT_EQ(run("/usr/bin/dpkg-deb", {"-x", deb.string(), root.string()}).status, 0);
    EXPECT_EQ(listing(root / "opt/Quillora.app"), listing(zipped));
    for (const char* program : {"Contents/MacOS/Quillora", "Contents/Resources/quillora-server",
                                "Contents/Resources/quillora-dpkg-update", "Contents/Resources/quillora-update-helper"}) {
        auto sections = run("/usr/bin/readelf", {"-S", (zipped / program).string()});
        EXPECT_EQ(sections.status, 0) << program;
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << program << " keeps its symbols";
        EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << program << " keeps debug data";
    }

    // Software centres: the metainfo names this release with the day it was made and validates.
    fs::path metainfo = root / "usr/share/metainfo/de.orvik.quillora.metainfo.xml";
    std::time_t now = std::time(nullptr);
    std::tm day{};
    gmtime_r(&now, &day);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &day);
    EXPECT_NE(readFile(metainfo).find("<release version=\"2.5.0\" date=\"" + std::string(today) + "\"/>"),
              std::string::npos) << readFile(metainfo);
    auto validated = run("/usr/bin/appstreamcli", {"validate", "--no-net", "--explain", metainfo.string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
    // The PNG icons beside the SVG, each of its size (the width and height of the PNG header).
    EXPECT_TRUE(fs::is_regular_file(root / "usr/share/icons/hicolor/scalable/apps/de.orvik.quillora.svg"));
    for (unsigned size : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        std::string sized = std::to_string(size) + "x" + std::to_string(size);
        std::string png = readFile(root / "usr/share/icons/hicolor" / sized / "apps/de.orvik.quillora.png");
        ASSERT_GE(png.size(), 24u) << sized;
        auto be32 = [&](std::size_t at) {
            return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
                   (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(png.substr(1, 3), "PNG") << sized;
        EXPECT_EQ(be32(16), size) << sized;
        EXPECT_EQ(be32(20), size) << sized;
    }
}

} // namespace
} // namespace quillora::test::stage
