/*
 * Decides whether a URL is a plain https download from the configured release path, which
 * isTrustedPackageUrl accepts whatever hosts the manifest came from. The URL parts are checked
 * first, then the rest of the path must be exactly a tag and an asset name.
 */
#include <string_view>
#include "base/Configuration.h"
#include "platform/Text.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A release tag or an asset name: no way to climb out of the release folder or hide a path.
bool isSafePiece(std::string_view piece) {
    // The first-character rule bars hidden names and ones that look like options, such as ".zip"
    // or "-x".
    if (piece.empty() || !isAsciiAlphanumeric(piece.front())) return false;
    for (char c : piece)
        if (!isAsciiAlphanumeric(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
    return piece.find("..") == std::string_view::npos;
}

} // namespace

bool isGitHubRelease(const Url& url) {
    auto scheme = url.scheme();
    if (!scheme || lowercased(*scheme) != "https") return false;
    auto host = url.host();
    if (!host || lowercased(*host) != config::gitHubHost) return false;
    if (auto port = url.port(); port && *port != 443) return false;
    if (url.user() || url.password() || url.hasQuery() || url.hasFragment()) return false;

    std::string path = url.path();
    std::string_view prefix = config::gitHubReleases;
    if (!path.starts_with(prefix)) return false;
    std::string_view rest = std::string_view(path).substr(prefix.size());

    // "v1.2/app.zip" splits into "v1.2" and "app.zip"; a second slash is refused.
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view tag = rest.substr(0, slash);
    std::string_view asset = rest.substr(slash + 1);
    if (asset.find('/') != std::string_view::npos) return false;
    return isSafePiece(tag) && isSafePiece(asset);
}

} // namespace quillora::Updater
