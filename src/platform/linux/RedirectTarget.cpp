#include "platform/linux/RedirectTarget.h"
#include <glib.h>

namespace quillora {

std::optional<Url> redirectTarget(const Url& from, const std::string& location) {
    // A NUL would cut the text short before the parser sees the rest.
    if (location.find('\0') != std::string::npos) return std::nullopt;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUri) base = g_uri_parse(from.string().c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!base) return std::nullopt;
    g_autoptr(GUri) next = g_uri_parse_relative(base, location.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!next) return std::nullopt;
    const char* scheme = g_uri_get_scheme(next);
    const char* host = g_uri_get_host(next);
    if (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) return std::nullopt;
    if (!host || !*host) return std::nullopt;
    g_autofree char* text = g_uri_to_string(next);
    auto target = Url::parse(text);
    // The address must read back as one with the same scheme and a host, or the request goes elsewhere.
    if (!target || !target->host() || !target->scheme() || g_ascii_strcasecmp(target->scheme()->c_str(), scheme) != 0)
        return std::nullopt;
    return target;
}

} // namespace quillora
