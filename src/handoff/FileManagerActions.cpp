#include "handoff/FileManagerActions.h"
#include "handoff/DesktopEntry.h"
#include "handoff/ExecLaunchers.h"
#include "handoff/OwnItems.h"
#include "handoff/ShellIntegration.h"
#include "handoff/Template.h"
#include "handoff/TemplateTexts.h"
#include "handoff/Workflow.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "texts/Texts.h"

namespace quillora::FileManagerActions {

namespace {

const std::string titleKey = "shell.quickAction";

// Nemo runs its Exec through shell-style word splitting after replacing its % tokens.
std::string nemoExecArgument(const std::string& path) {
    std::string argument;
    for (char c : Workflow::singleQuoted(path)) {
        if (c == '%') argument += '%';
        argument += c;
    }
    return argument;
}

// One item of a key-file list: its separator escaped.
std::string listItem(const std::string& value) {
    std::string item;
    for (char c : value) {
        if (c == ';') item += '\\';
        item += c;
    }
    return item;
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
// (it would start a tool that is no longer there). True when something changed on disk.
bool place(const std::filesystem::path& file, const std::optional<std::string>& content, Check isOurs,
           std::optional<files::Mode> mode) {
    bool exists = OwnItems::occupied(file);
    if (exists && !isOurs(file)) return false;
    if (!content) return exists && files::removeItem(file);
    return ShellIntegration::write(*content, file, mode);
}

} // namespace

std::filesystem::path nautilusScripts() { return files::dataHome() / "nautilus" / "scripts"; }
std::filesystem::path nemoActions() { return files::dataHome() / "nemo" / "actions"; }
std::filesystem::path dolphinServiceMenus() { return files::dataHome() / "kio" / "servicemenus"; }

std::optional<std::string> nautilusScript(const std::filesystem::path& tool) {
    // Not UTF-8, the script could not be recognised as ours on the next launch.
    if (!isUtf8(tool.string())) return std::nullopt;
    return Template::fill(templateTexts::nautilusScript, {{"TOOL", Workflow::singleQuoted(tool.string())}});
}

std::optional<std::string> nemoAction(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    return Template::fill(templateTexts::nemoAction,
                          {{"TITLE", DesktopEntry::escapedValue(title)},
                           {"COMMAND", DesktopEntry::escapedValue(nemoExecArgument(tool.string()) +
                                                                  " --gui --origin finder %F")},
                           {"TOOL", listItem(DesktopEntry::escapedValue(tool.string()))}});
}

std::optional<std::string> dolphinServiceMenu(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    return Template::fill(templateTexts::dolphinServiceMenu,
                          {{"TITLE", DesktopEntry::escapedValue(title)},
                           {"COMMAND", DesktopEntry::escapedValue(DesktopEntry::execArgument(tool.string()) +
                                                                  " --gui --origin finder %F")}});
}

bool install(const std::filesystem::path& tool) {
    std::string title = Texts::get(titleKey);
    bool changed = false;

    for (const Texts::Table* table : {&Texts::de(), &Texts::en()}) {
        auto other = table->find(titleKey);
        if (other == table->end() || other->second == title) continue;
        std::filesystem::path leftover = nautilusScripts() / other->second;
        if (OwnItems::occupied(leftover) && isOurScript(leftover)) changed |= files::removeItem(leftover);
    }

    changed |= place(nautilusScripts() / title, nautilusScript(tool), isOurScript, 0755);
    changed |= place(nemoActions() / nemoFileName, nemoAction(title, tool), isOurNemoAction, std::nullopt);
    // Dolphin shows service menus from the user's folder only when they are executable.
    std::optional<std::filesystem::path> dolphinTool = ExecLaunchers::execPath(tool, "orvik-send");
    changed |= place(dolphinServiceMenus() / dolphinFileName,
                     dolphinTool ? dolphinServiceMenu(title, *dolphinTool) : std::nullopt, isOurServiceMenu, 0755);
    return changed;
}

} // namespace quillora::FileManagerActions
