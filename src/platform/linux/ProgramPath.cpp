/*
 * Looks a program up in PATH through GLib; a failed lookup gives an empty optional.
 */
#include <glib.h>
#include "platform/Task.h"

namespace quillora {

std::optional<std::filesystem::path> programInPath(const std::string& name) {
    g_autofree gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return std::nullopt;
    return std::filesystem::path(found);
}

} // namespace quillora
