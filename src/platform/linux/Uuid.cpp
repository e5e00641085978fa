/*
 * Makes a random UUID string with GLib and returns it in upper case.
 */
#include "platform/Uuid.h"
#include <glib.h>

namespace quillora {

std::string newUuidString() {
    g_autofree char* text = g_uuid_string_random();
    std::string result(text);
    for (char& c : result) c = g_ascii_toupper(c);
    return result;
}

} // namespace quillora
