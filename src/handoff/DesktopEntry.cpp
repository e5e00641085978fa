#include "handoff/DesktopEntry.h"
#include <system_error>
#include "base/Configuration.h"
#include "handoff/ExecLaunchers.h"
#include "handoff/OwnItems.h"
#include "handoff/ShellIntegration.h"
#include "handoff/Template.h"
#include "handoff/TemplateTexts.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/KeyFile.h"
#include "platform/Text.h"
#include "texts/Texts.h"

namespace quillora::DesktopEntry {

namespace {

const std::string mainGroup = "Desktop Entry";
// The German text is the entry's default, the English one its [en] text.
const std::string commentKey = "desktop.comment";

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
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
    // Only files the program wrote carry the marker, and it writes no links.
    return keyFile::boolean(file, group, markerKey, files::Links::refuse).value_or(false);
}

std::optional<std::string> text(const std::filesystem::path& executable, const std::string& icon) {
    if (!isUtf8(executable.string()) || !isUtf8(icon)) return std::nullopt;
    return Template::fill(templateTexts::desktopEntry,
                          {{"COMMAND", escapedValue(execArgument(executable.string()) + " %F")},
                           {"TRYEXEC", escapedValue(executable.string())},
                           {"COMMENT", escapedValue(Texts::de().at(commentKey))},
                           {"COMMENT_EN", escapedValue(Texts::en().at(commentKey))},
                           {"ICON", escapedValue(icon)}});
}

bool isInstalledCopy() {
    for (const std::filesystem::path& folder : files::dataDirs()) {
        std::filesystem::path entry = folder / "applications" / fileName;
        if (!files::exists(entry)) continue;
        // The desktop shows the first entry of a name along the folders; only that one counts. A
        // system folder may hold links to entries (the package's own entry is a file).
        if (!keyFile::boolean(entry, mainGroup, markerKey).value_or(false)) return false;
        std::optional<std::string> started = keyFile::string(entry, mainGroup, "TryExec");
        return started && sameFile(*started, Bundle::main().executablePath());
    }
    return false;
}

bool install() {
    Bundle bundle = Bundle::main();
    std::filesystem::path entry = files::dataHome() / "applications" / fileName;
    bool exists = OwnItems::occupied(entry);
    if (exists && !carriesMarker(entry, mainGroup)) return false;

    // The user's entry would hide the system's, which keeps pointing at the installed copy.
    if (isInstalledCopy()) return exists && files::removeItem(entry);

    std::optional<std::filesystem::path> iconFile = bundle.resource(applicationIconFile);
    std::string icon = iconFile ? iconFile->string() : std::string(fallbackBundleIdentifier);
    std::optional<std::filesystem::path> program = ExecLaunchers::execPath(bundle.executablePath(), "Quillora");
    std::optional<std::string> content = program ? text(*program, icon) : std::nullopt;
    if (!content) {
        // An entry that cannot name the current executable would start a stale one.
        return exists && files::removeItem(entry);
    }
    return ShellIntegration::write(*content, entry, std::nullopt);
}

} // namespace quillora::DesktopEntry
