#include "handoff/DesktopEntry.h"
#include <glib.h>
#include <memory>
#include "handoff/ShellIntegration.h"
#include "platform/Bundle.h"
#include "platform/Files.h"

namespace quillora::DesktopEntry {

namespace {

bool isUtf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

} // namespace

std::string escapedValue(const std::string& text) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        // Readers strip blanks after "="; only a leading one needs its escape.
        case ' ': escaped += (i == 0 ? "\\s" : " "); break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string execArgument(const std::string& path) {
    std::string argument = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    argument += "\"";
    return argument;
}

bool carriesMarker(const std::filesystem::path& file, const std::string& group) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(keys.get(), group.c_str(), markerKey.c_str(), &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return value;
}

std::optional<std::string> text(const std::filesystem::path& executable, const std::string& icon) {
    if (!isUtf8(executable.string()) || !isUtf8(icon)) return std::nullopt;
    // No MimeType line: the entry must never become the default application for any file type.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Quillora\n"
           "Exec=" + escapedValue(execArgument(executable.string()) + " %F") + "\n"
           "Icon=" + escapedValue(icon) + "\n"
           "Terminal=false\n"
           "StartupNotify=true\n"
           "Categories=Office;\n"
           + markerKey + "=true\n";
}

void install() {
    Bundle bundle = Bundle::main();
    std::filesystem::path entry = files::dataHome() / "applications" / fileName;
    bool exists = files::exists(entry);
    if (exists && !carriesMarker(entry, "Desktop Entry")) return;

    std::optional<std::filesystem::path> iconFile = bundle.resource("MenuIcon.svg");
    std::string icon = iconFile ? iconFile->string() : std::string("de.orvik.quillora");
    std::optional<std::string> content = text(bundle.executablePath(), icon);
    if (!content) {
        // An entry that cannot name the current executable would start a stale one.
        if (exists) files::removeItem(entry);
        return;
    }
    ShellIntegration::write(*content, entry, std::nullopt);
}

} // namespace quillora::DesktopEntry
