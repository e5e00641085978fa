#include "platform/Url.h"
#include <glib.h>
#include "platform/Cleanup.h"

namespace quillora {

namespace {

// Parts stay percent-encoded as written; user and password are split so each can be reported.
constexpr auto parseFlags = GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD);

using UriHolder = Owned<GUri, g_uri_unref>;
using CharsHolder = Owned<char, g_free>;

UriHolder parseUri(const std::string& text) {
    if (GUri* uri = g_uri_parse(text.c_str(), parseFlags, nullptr)) return UriHolder(uri);
    // Browsers pass a stray "%" (as in "%zz") through unchanged; accept such addresses rather
    // than losing them, without changing the text.
    return UriHolder(g_uri_parse(text.c_str(), GUriFlags(parseFlags | G_URI_FLAGS_PARSE_RELAXED), nullptr));
}

std::optional<std::string> optionalString(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// Percent-decodes; text with an invalid escape is reported as written.
std::string decoded(const std::string& text) {
    GBytes* bytes = g_uri_unescape_bytes(text.c_str(), -1, nullptr, nullptr);
    if (!bytes) return text;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string result(data ? data : "", size);
    g_bytes_unref(bytes);
    return result;
}

std::optional<std::string> decodedPart(const char* text) {
    if (!text) return std::nullopt;
    return decoded(text);
}

} // namespace

std::optional<Url> Url::parse(const std::string& text) {
    // The parser reads up to the first NUL; text after it would never be checked.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    UriHolder uri = parseUri(text);
    if (!uri) return std::nullopt;
    return Url(text);
}

Url Url::fromFilePath(const std::filesystem::path& path) {
    std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
    CharsHolder text(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    // g_filename_to_uri only fails for a relative path, which cannot happen here.
    return Url(text ? std::string(text.get()) : "file://" + absolute.string());
}

std::optional<std::string> Url::scheme() const {
    UriHolder uri = parseUri(text_);
    return optionalString(g_uri_get_scheme(uri.get()));
}

std::optional<std::string> Url::host() const {
    UriHolder uri = parseUri(text_);
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host) return std::nullopt;
    return std::string(host);
}

std::optional<int> Url::port() const {
    UriHolder uri = parseUri(text_);
    int port = g_uri_get_port(uri.get());
    if (port < 0) return std::nullopt;
    return port;
}

std::optional<std::string> Url::user() const {
    UriHolder uri = parseUri(text_);
    return decodedPart(g_uri_get_user(uri.get()));
}

std::optional<std::string> Url::password() const {
    UriHolder uri = parseUri(text_);
    return decodedPart(g_uri_get_password(uri.get()));
}

bool Url::hasQuery() const {
    UriHolder uri = parseUri(text_);
    return g_uri_get_query(uri.get()) != nullptr;
}

bool Url::hasFragment() const {
    UriHolder uri = parseUri(text_);
    return g_uri_get_fragment(uri.get()) != nullptr;
}

std::string Url::path() const {
    UriHolder uri = parseUri(text_);
    std::string path = g_uri_get_path(uri.get());
    // The slash is removed before decoding, so an encoded "%2F" at the end stays part of the name.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return decoded(path);
}

bool Url::isFile() const { return scheme() == "file"; }

std::filesystem::path Url::filePath() const { return path(); }

std::optional<std::filesystem::path> Url::localFilePath() const {
    // GLib refuses an encoded NUL or "/" and a host that is no host name; a query would be read as
    // part of the name by it and dropped by other readers, so it names no sure file. A fragment
    // ("#", which a path holds only as "%23") is refused here too: GLib 2.74 refuses it, but 2.84
    // (Debian 13) drops it and names the file.
    if (hasQuery() || text_.find('#') != std::string::npos) return std::nullopt;
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(text_.c_str(), &host, nullptr);
    if (!path || !g_path_is_absolute(path)) return std::nullopt;
    if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    return std::filesystem::path(path);
}

std::optional<Url> Url::appendingPathComponent(const std::string& component) const {
    UriHolder uri = parseUri(text_);
    std::string path = g_uri_get_path(uri.get());
    if (path.empty() || path.back() != '/') path += '/';
    CharsHolder escaped(g_uri_escape_string(component.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE));
    path += escaped.get();
    // GLib refuses to join, with a critical, a path starting "//" without a host (it would read as
    // one) and, after a host, a path not starting "/" (as a laxly parsed address can have).
    const bool hasHost = g_uri_get_host(uri.get()) != nullptr;
    if (hasHost ? path.front() != '/' : path.starts_with("//")) return std::nullopt;
    CharsHolder joined(g_uri_join(parseFlags, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()),
                                  g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), path.c_str(),
                                  g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
    if (!joined) return std::nullopt;
    return parse(joined.get());
}

} // namespace quillora
