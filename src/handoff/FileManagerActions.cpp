#include "handoff/FileManagerActions.h"
#include <glib.h>
#include <sys/stat.h>
#include "handoff/DesktopEntry.h"
#include "handoff/ShellIntegration.h"
#include "handoff/Workflow.h"
#include "platform/Files.h"
#include "texts/Texts.h"

namespace quillora::FileManagerActions {

namespace {

const std::string titleKey = "shell.quickAction";

bool isUtf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Nemo runs its Exec through shell-style word splitting after replacing its % tokens.
std::string nemoExecArgument(const std::string& path) {
    std::string argument;
    for (char c : Workflow::singleQuoted(path)) {
        if (c == '%') argument += '%';
        argument += c;
    }
    return argument;
}

using Check = bool (*)(const std::filesystem::path&);

bool isOurScript(const std::filesystem::path& file) { return ShellIntegration::isOurs(file); }
bool isOurNemoAction(const std::filesystem::path& file) {
    return DesktopEntry::carriesMarker(file, "Nemo Action");
}
bool isOurServiceMenu(const std::filesystem::path& file) {
    return DesktopEntry::carriesMarker(file, "Desktop Entry");
}

// Writes our item, leaves a foreign one alone, and drops our own when it cannot be brought up to date
// (it would start a tool that is no longer there).
void place(const std::filesystem::path& file, const std::optional<std::string>& content, Check isOurs,
           std::optional<mode_t> mode) {
    bool exists = files::exists(file);
    if (exists && !isOurs(file)) return;
    if (!content) {
        if (exists) files::removeItem(file);
        return;
    }
    ShellIntegration::write(*content, file, mode);
}

} // namespace

std::filesystem::path nautilusScripts() { return files::dataHome() / "nautilus" / "scripts"; }
std::filesystem::path nemoActions() { return files::dataHome() / "nemo" / "actions"; }
std::filesystem::path dolphinServiceMenus() { return files::dataHome() / "kio" / "servicemenus"; }

std::optional<std::string> nautilusScript(const std::filesystem::path& tool) {
    // Not UTF-8, the script could not be recognised as ours on the next launch.
    if (!isUtf8(tool.string())) return std::nullopt;
    return "#!/bin/sh\n" + ShellIntegration::printMarker +
           ": Nautilus script, sends the selected PDF files to the Orvik send tool.\n"
           "# The file manager passes the selection one path per line, so a path that holds a line\n"
           "# feed cannot come through; other files outside the local disk are not listed at all.\n"
           "IFS='\n'\n"
           "set -f\n"
           "set -- $NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\n"
           "for file do\n"
           "    shift\n"
           "    case $file in\n"
           "    *.[Pp][Dd][Ff]) set -- \"$@\" \"$file\" ;;\n"
           "    esac\n"
           "done\n"
           "[ $# -gt 0 ] || exit 0\n"
           "exec " + Workflow::singleQuoted(tool.string()) + " --gui --origin finder \"$@\"\n";
}

std::optional<std::string> nemoAction(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    return "[Nemo Action]\n"
           "Name=" + DesktopEntry::escapedValue(title) + "\n"
           "Exec=" + DesktopEntry::escapedValue(nemoExecArgument(tool.string()) + " --gui --origin finder %F") + "\n"
           "Icon-Name=document-send\n"
           "Selection=notnone\n"
           "Mimetypes=application/pdf;\n"
           + DesktopEntry::markerKey + "=true\n";
}

std::optional<std::string> dolphinServiceMenu(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    // MimeType here only says which files the menu item is shown for; it names no application.
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "MimeType=application/pdf;\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "Actions=signWithOrvik;\n"
           + DesktopEntry::markerKey + "=true\n"
           "\n"
           "[Desktop Action signWithOrvik]\n"
           "Name=" + DesktopEntry::escapedValue(title) + "\n"
           "Icon=document-send\n"
           "Exec=" + DesktopEntry::escapedValue(DesktopEntry::execArgument(tool.string()) +
                                                " --gui --origin finder %F") + "\n";
}

void install(const std::filesystem::path& tool) {
    std::string title = Texts::get(titleKey);

    for (const Texts::Table* table : {&Texts::de(), &Texts::en()}) {
        auto other = table->find(titleKey);
        if (other == table->end() || other->second == title) continue;
        std::filesystem::path leftover = nautilusScripts() / other->second;
        if (files::exists(leftover) && isOurScript(leftover)) files::removeItem(leftover);
    }

    place(nautilusScripts() / title, nautilusScript(tool), isOurScript, 0755);
    place(nemoActions() / nemoFileName, nemoAction(title, tool), isOurNemoAction, std::nullopt);
    // Dolphin shows service menus from the user's folder only when they are executable.
    place(dolphinServiceMenus() / dolphinFileName, dolphinServiceMenu(title, tool), isOurServiceMenu, 0755);
}

} // namespace quillora::FileManagerActions
