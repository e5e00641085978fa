/*
 * Looks up single values in GLib key files. Each call reads and parses the file anew through
 * load(), so it reflects the file at that moment. An unreadable file, text that does not parse and
 * a missing key all give nullopt.
 */
#include "platform/KeyFile.h"
#include <glib.h>

namespace quillora::keyFile {

namespace {

// Read through the layer's bounded reader: GLib's own loader would wait on a FIFO and read a
// link to a device without end.
GKeyFile* load(const std::filesystem::path& file, files::Links links) {
    std::optional<std::string> text = files::read(file, maxBytes, links);
    if (!text) return nullptr;
    // The caller owns the returned object; g_autoptr frees it in both lookups.
    GKeyFile* keys = g_key_file_new();
    if (g_key_file_load_from_data(keys, text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) return keys;
    g_key_file_free(keys);
    return nullptr;
}

} // namespace

std::optional<std::string> string(const std::filesystem::path& file, const std::string& group,
                                  const std::string& key, files::Links links) {
    g_autoptr(GKeyFile) keys = load(file, links);
    if (!keys) return std::nullopt;
    g_autofree gchar* value = g_key_file_get_string(keys, group.c_str(), key.c_str(), nullptr);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<bool> boolean(const std::filesystem::path& file, const std::string& group, const std::string& key,
                            files::Links links) {
    g_autoptr(GKeyFile) keys = load(file, links);
    if (!keys) return std::nullopt;
    // The error has to be requested, because FALSE alone could mean either a stored false or a
    // failed lookup.
    g_autoptr(GError) error = nullptr;
    gboolean value = g_key_file_get_boolean(keys, group.c_str(), key.c_str(), &error);
    if (error) return std::nullopt;
    return value != FALSE;
}

} // namespace quillora::keyFile
