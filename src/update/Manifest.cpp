#include <algorithm>
#include <nlohmann/json.hpp>
#include "platform/LoopbackHost.h"
#include "platform/Text.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

using Json = nlohmann::json;

// A member of the wrong type counts as absent.
const Json* objectMember(const Json& object, const char* key) {
    // The returned pointer points into the parsed document, so that must outlive it.
    auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return nullptr;
    return &*it;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// https on a host the manifest came from, plain http only there when that host is loopback, or a
// release download of the vendor's repository.
bool isTrustedPackageUrl(const Url& url, const std::vector<std::string>& trustedHosts) {
    if (isGitHubRelease(url)) return true;
    auto host = url.host();
    auto scheme = url.scheme();
    if (!host || !scheme) return false;
    std::string lowerHost = lowercased(*host);
    bool trusted = std::any_of(trustedHosts.begin(), trustedHosts.end(),
                               [&](const std::string& candidate) { return lowercased(candidate) == lowerHost; });
    if (!trusted) return false;
    if (*scheme == "https") return true;
    return *scheme == "http" && isLoopbackHost(*host, HostCase::asWritten);
}

// Takes lowercase only, so callers run asciiLowercased first; 64 digits spell the 32 bytes of a
// SHA-256.
bool isChecksum(const std::string& text) {
    if (text.size() != 64) return false;
    bool allZero = true;
    for (char c : text) {
        bool digit = c >= '0' && c <= '9';
        bool letter = c >= 'a' && c <= 'f';
        if (!digit && !letter) return false;
        if (c != '0') allZero = false;
    }
    return !allZero;
}

std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Checks the form only, 128 hex digits for 64 bytes; stageDebian has the signing tool check the
// signature itself.
bool isSignature(const std::string& text) {
    return text.size() == 128 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The release's Debian package, under the same rules of trust as the zip; a flawed entry counts as
// absent, so it never costs the copies that do not need it their update.
std::optional<DebianPackageInfo> debianPackage(const Json& release, const std::vector<std::string>& trustedHosts) {
    const Json* entry = objectMember(release, "debian");
    if (!entry) return std::nullopt;
    auto urlText = stringMember(*entry, "url");
    auto checksum = stringMember(*entry, "sha256");
    auto signature = stringMember(*entry, "signature");
    if (!urlText || !checksum || !signature) return std::nullopt;
    auto url = Url::parse(*urlText);
    if (!url || !isTrustedPackageUrl(*url, trustedHosts)) return std::nullopt;
    std::string sha256 = asciiLowercased(*checksum);
    std::string signatureHex = asciiLowercased(*signature);
    if (!isChecksum(sha256) || !isSignature(signatureHex)) return std::nullopt;
    return DebianPackageInfo{*url, sha256, signatureHex};
}

} // namespace

std::optional<UpdateInfo> parse(const std::string& data, const std::vector<std::string>& trustedHosts,
                                const std::string& current) {
    // Without exceptions, malformed text gives a discarded value, which is no object and so ends
    // at the next test.
    Json manifest = Json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (!manifest.is_object()) return std::nullopt;

    const Json* product = objectMember(manifest, "quillora");
    if (!product) return std::nullopt;
    const Json* release = objectMember(*product, "macos");
    if (!release) return std::nullopt;

    auto version = stringMember(*release, "version");
    // The release's own version wins; the product's steps in only when that is absent or no
    // string, not when it is a string that numbers cannot read.
    if (!version) version = stringMember(*product, "version");
    if (!version) return std::nullopt;

    auto urlText = stringMember(*release, "url");
    if (!urlText) return std::nullopt;
    auto url = Url::parse(*urlText);
    if (!url) return std::nullopt;

    auto checksum = stringMember(*release, "sha256");
    if (!checksum) return std::nullopt;
    std::string sha256 = asciiLowercased(*checksum);

    auto offered = numbers(*version);
    auto installed = numbers(current);
    // Strictly newer: an equal version is no offer.
    if (!offered || !installed || !(*offered > *installed)) return std::nullopt;

    if (!isTrustedPackageUrl(*url, trustedHosts)) return std::nullopt;
    if (!isChecksum(sha256)) return std::nullopt;

    // The version is rebuilt from its numbers: stage puts it into folder and file names, so the
    // manifest's own text must not reach them.
    return UpdateInfo{display({offered->begin(), offered->end()}), *url, sha256,
                      debianPackage(*release, trustedHosts)};
}

} // namespace quillora::Updater
