#include "platform/Text.h"
#include <glib.h>

namespace quillora {

std::string lowercased(const std::string& text) {
    if (!isUtf8(text)) {
        // Not UTF-8: only ASCII letters can be lowered safely.
        std::string result = text;
        for (char& c : result) c = g_ascii_tolower(c);
        return result;
    }
    g_autofree char* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    return lowered;
}

bool isUtf8(std::string_view text) {
    // With an explicit length GLib also refuses NUL bytes.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

} // namespace quillora
