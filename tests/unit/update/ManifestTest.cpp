/*
 * Builds update manifests as JSON text and passes them to Updater::parse together with the
 * accepted hosts and the installed version. The helpers nest a release under the product and its
 * macos object, and dump() turns the result into the bytes parse receives, so malformed text can
 * take the same path. One test decides whether a release is offered at all, one looks at the
 * stored URL and checksum, and one covers the optional debian entry, whose flaws must not cost the
 * release itself.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "update/Updater.h"

namespace quillora {
namespace {

using Json = nlohmann::json;

// Sixty-four hexadecimal digits, the length parse demands. Cases derive their variants from it:
// substr(1) leaves 63 digits, while "ABCDEF" + substr(6) swaps the first six and keeps 64.
const std::string sum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// A GitHub release URL is accepted whatever the manifest host is, so cases using it test the
// version or checksum rule without the host list interfering.
const std::string releaseUrl =
    "https://github.com/halvden-software-de/orvik-qes/releases/download/2.5.0/Quillora-2.5.0.zip";

// Members passed in product end up beside macos, not inside it. That lets a case put version, url
// or sha256 at product level and show that parse falls back to that level for the version alone.
Json manifest(Json macos, Json product = Json::object()) {
    product["macos"] = std::move(macos);
    // The JSON library reads a braced list of pairs whose first elements are strings as an object,
    // so this yields an object with one member and not an array.
    return Json{{"quillora", product}};
}

// Values go in unchecked, so the same helper also builds the flawed releases; the default checksum
// keeps version and URL cases short.
Json release(const std::string& version, const std::string& url, const std::string& sha256 = sum) {
    return Json{{"version", version}, {"url", url}, {"sha256", sha256}};
}

struct ParseCase {
    const char* name;
    // Raw text rather than a Json value, because some cases are not valid JSON at all.
    std::string data;
    std::vector<std::string> hosts;
    // The installed version the offer is compared with. It may carry a build number or be
    // unreadable, and an unreadable one means no update.
    std::string current;
    std::optional<std::string> version;  // none: no update
};

TEST(Manifest, ParseAcceptsOnlyANewerReleaseFromATrustedPlaceWithAChecksum) {
    const std::vector<std::string> vendor = {"www.orvik.de"};
    // Plain http is accepted for loopback hosts, but the host must still be in the list: the same
    // loopback URL is refused when the vendor list is passed.
    const std::vector<std::string> local = {"127.0.0.1"};
    // Most refused rows differ from an acceptable manifest in a single point, so a failure names
    // the broken rule. The truncated row cuts after 40 characters; as the library sorts keys, that
    // is after the first eight checksum digits.
    const ParseCase cases[] = {
        {"https on the manifest host", manifest(release("2.5.0", "https://www.orvik.de/p.zip")).dump(), vendor,
         "2.4.1", "2.5.0"},
        {"host in another case", manifest(release("2.5.0", "https://WWW.Orvik.DE/p.zip")).dump(), {"www.ORVIK.de"},
         "2.4.1", "2.5.0"},
        {"redirect target host", manifest(release("2.5.0", "https://cdn.orvik.de/p.zip")).dump(),
         {"www.orvik.de", "cdn.orvik.de"}, "2.4.1", "2.5.0"},
        {"foreign host", manifest(release("2.5.0", "https://evil.example/p.zip")).dump(), vendor, "2.4.1",
         std::nullopt},
        {"http on a remote trusted host", manifest(release("2.5.0", "http://www.orvik.de/p.zip")).dump(), vendor,
         "2.4.1", std::nullopt},
        {"http on loopback", manifest(release("2.5.0", "http://127.0.0.1:8000/p.zip")).dump(), local, "2.4.1",
         "2.5.0"},
        {"http on localhost", manifest(release("2.5.0", "http://localhost:8000/p.zip")).dump(), {"localhost"},
         "2.4.1", "2.5.0"},
        {"http on LOCALHOST is not loopback as written",
         manifest(release("2.5.0", "http://LOCALHOST:8000/p.zip")).dump(), {"localhost"}, "2.4.1", std::nullopt},
        {"loopback package but not trusted", manifest(release("2.5.0", "http://127.0.0.1/p.zip")).dump(), vendor,
         "2.4.1", std::nullopt},
        {"HTTPS scheme in capitals", manifest(release("2.5.0", "HTTPS://www.orvik.de/p.zip")).dump(), vendor,
         "2.4.1", "2.5.0"},
        {"GitHub release from any manifest host", manifest(release("2.5.0", releaseUrl)).dump(), local, "2.4.1",
         "2.5.0"},
        {"GitHub with a query", manifest(release("2.5.0", releaseUrl + "?x")).dump(), local, "2.4.1", std::nullopt},
        {"same version", manifest(release("2.4.1", releaseUrl)).dump(), vendor, "2.4.1", std::nullopt},
        {"older version", manifest(release("2.4.0", releaseUrl)).dump(), vendor, "2.4.1", std::nullopt},
        {"newer build", manifest(release("2.4.1+8", releaseUrl)).dump(), vendor, "2.4.1+7", "2.4.1+8"},
        {"no build is older than a build", manifest(release("2.4.1", releaseUrl)).dump(), vendor, "2.4.1+7",
         std::nullopt},
        {"build zero equals none", manifest(release("2.4.1+0", releaseUrl)).dump(), vendor, "2.4.1", std::nullopt},
        {"display form", manifest(release("02.05.0+0", releaseUrl)).dump(), vendor, "2.4.1", "2.5.0"},
        {"unreadable installed version", manifest(release("9.0.0", releaseUrl)).dump(), vendor, "2.4.1+1.0",
         std::nullopt},
        {"unreadable offered version", manifest(release("2.5", releaseUrl)).dump(), vendor, "2.4.1", std::nullopt},
        {"product-level version",
         manifest(Json{{"url", releaseUrl}, {"sha256", sum}}, Json{{"version", "2.5.0"}}).dump(), vendor, "2.4.1",
         "2.5.0"},
        {"macos version wins", manifest(release("2.6.0", releaseUrl), Json{{"version", "2.5.0"}}).dump(), vendor,
         "2.4.1", "2.6.0"},
        {"macos version of the wrong type falls back",
         manifest(Json{{"version", 3}, {"url", releaseUrl}, {"sha256", sum}}, Json{{"version", "2.5.0"}}).dump(),
         vendor, "2.4.1", "2.5.0"},
        {"no version at all", manifest(Json{{"url", releaseUrl}, {"sha256", sum}}).dump(), vendor, "2.4.1",
         std::nullopt},
        {"no macos object", Json{{"quillora", {{"version", "2.5.0"}, {"url", releaseUrl}, {"sha256", sum}}}}.dump(),
         vendor, "2.4.1", std::nullopt},
        {"macos not an object", Json{{"quillora", {{"macos", "2.5.0"}}}}.dump(), vendor, "2.4.1", std::nullopt},
        {"url only at product level",
         manifest(Json{{"version", "2.5.0"}, {"sha256", sum}}, Json{{"url", releaseUrl}}).dump(), vendor, "2.4.1",
         std::nullopt},
        {"sha256 only at product level",
         manifest(Json{{"version", "2.5.0"}, {"url", releaseUrl}}, Json{{"sha256", sum}}).dump(), vendor, "2.4.1",
         std::nullopt},
        {"url not a URL", manifest(release("2.5.0", "not a url")).dump(), vendor, "2.4.1", std::nullopt},
        {"url of the wrong type", manifest(Json{{"version", "2.5.0"}, {"url", 1}, {"sha256", sum}}).dump(), vendor,
         "2.4.1", std::nullopt},
        {"upper-case checksum", manifest(release("2.5.0", releaseUrl, "ABCDEF" + sum.substr(6))).dump(), vendor,
         "2.4.1", "2.5.0"},
        {"63 digits", manifest(release("2.5.0", releaseUrl, sum.substr(1))).dump(), vendor, "2.4.1", std::nullopt},
        {"65 digits", manifest(release("2.5.0", releaseUrl, sum + "0")).dump(), vendor, "2.4.1", std::nullopt},
        {"not hexadecimal", manifest(release("2.5.0", releaseUrl, "g" + sum.substr(1))).dump(), vendor, "2.4.1",
         std::nullopt},
        {"all zeros", manifest(release("2.5.0", releaseUrl, std::string(64, '0'))).dump(), vendor, "2.4.1",
         std::nullopt},
        {"other members ignored",
         Json{{"other", 1},
              {"quillora", {{"windows", {{"x", 1}}}, {"macos", release("2.5.0", releaseUrl)}, {"extra", {1, 2}}}}}
             .dump(),
         vendor, "2.4.1", "2.5.0"},
        {"top level array", "[1,2]", vendor, "2.4.1", std::nullopt},
        {"bare string", "\"2.5.0\"", vendor, "2.4.1", std::nullopt},
        {"not JSON", "<html>", vendor, "2.4.1", std::nullopt},
        {"empty", "", vendor, "2.4.1", std::nullopt},
        {"truncated", manifest(release("2.5.0", releaseUrl)).dump().substr(0, 40), vendor, "2.4.1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto info = Updater::parse(c.data, c.hosts, c.current);
        // Stops on a release that is missing as well as on one that should not be offered. Past
        // this point both optionals agree, which makes reading *c.version below valid.
        ASSERT_EQ(info.has_value(), c.version.has_value()) << c.name;
        if (info) {
            EXPECT_EQ(info->version, *c.version) << c.name;
        }
    }
}

TEST(Manifest, ParseKeepsThePackageUrlAndStoresTheChecksumInLowerCase) {
    // Replaces the leading 012345 by six capital letters and keeps the length at 64, so the
    // checksum is well formed and differs from its stored form by case alone.
    std::string upper = "ABCDEF" + sum.substr(6);
    auto info = Updater::parse(manifest(release("2.5.0+3", "https://www.orvik.de/dl/Quillora-2.5.0+3.zip", upper)).dump(),
                               {"www.orvik.de"}, "2.5.0");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "2.5.0+3");
    // The plus sign in the path must come back as written, neither escaped nor turned into a
    // space.
    EXPECT_EQ(info->url.string(), "https://www.orvik.de/dl/Quillora-2.5.0+3.zip");
    EXPECT_EQ(info->sha256, "abcdef" + sum.substr(6));
}

TEST(Manifest, TheDebianPackageIsReadUnderTheZipsRulesAndAFlawedOneCountsAsAbsent) {
    // A well-formed signature here is 128 hexadecimal digits; the short-signature case drops one
    // and leaves 127.
    const std::string signature = std::string(64, 'a') + std::string(64, '0');
    // The surrounding zip release is valid in each manifest built here, so the debian values are
    // the sole difference between these cases.
    auto debian = [&](const std::string& url, const std::string& sha256, const std::string& sig) {
        Json entry = release("2.5.0", "https://www.orvik.de/dl/Quillora-2.5.0.zip");
        entry["debian"] = Json{{"url", url}, {"sha256", sha256}, {"signature", sig}};
        return manifest(entry).dump();
    };
    const std::string deb = "https://www.orvik.de/dl/quillora_2.5.0_amd64.deb";
    // The form expected after parsing capitals. Checksum and signature are both stored in lower
    // case, as the zip's checksum is.
    const std::string lowSum = "abcdef" + sum.substr(6);
    const std::string lowSignature = "aa" + signature.substr(2);
    struct Case {
        const char* name;
        std::string data;
        std::optional<std::pair<std::string, std::string>> read;  // checksum and signature as stored
    } cases[] = {
        {"whole entry", debian(deb, sum, signature), std::pair(sum, signature)},
        {"upper-case digits", debian(deb, "ABCDEF" + sum.substr(6), "AA" + signature.substr(2)),
         std::pair(lowSum, lowSignature)},
        {"foreign host", debian("https://evil.example/q.deb", sum, signature), std::nullopt},
        {"plain http on a remote host", debian("http://www.orvik.de/q.deb", sum, signature), std::nullopt},
        {"checksum of zeros", debian(deb, std::string(64, '0'), signature), std::nullopt},
        {"short signature", debian(deb, sum, signature.substr(1)), std::nullopt},
        {"signature not hexadecimal", debian(deb, sum, "g" + signature.substr(1)), std::nullopt},
        {"no debian entry", manifest(release("2.5.0", "https://www.orvik.de/dl/Quillora-2.5.0.zip")).dump(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto info = Updater::parse(c.data, {"www.orvik.de"}, "2.4.1");
        // The zip's release stays offered either way: copies that dpkg does not own never need the entry.
        ASSERT_TRUE(info) << c.name;
        // A flaw in one field drops the whole debian entry: a good checksum with a 127-digit
        // signature is not kept in part.
        ASSERT_EQ(info->debian.has_value(), c.read.has_value()) << c.name;
        // Cases without a readable entry are finished here; the lines below dereference both the
        // entry and the expected pair.
        if (!info->debian) continue;
        EXPECT_EQ(info->debian->url.string(), deb) << c.name;
        EXPECT_EQ(info->debian->sha256, c.read->first) << c.name;
        EXPECT_EQ(info->debian->signature, c.read->second) << c.name;
    }
}

} // namespace
} // namespace quillora
