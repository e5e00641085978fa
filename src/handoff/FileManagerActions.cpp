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

// Nemo and libfm (PCManFM) split their Exec as a shell would after replacing their % tokens.
std::string shellSplitArgument(const std::string& path) {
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
bool isOurDesktopEntry(const std::filesystem::path& file) {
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
std::filesystem::path thunarSendTo() { return files::dataHome() / "Thunar" / "sendto"; }
std::filesystem::path fileManagerActions() { return files::dataHome() / "file-manager" / "actions"; }
std::filesystem::path cajaScripts() { return files::configHome() / "caja" / "scripts"; }

namespace {

// The two file managers hand a script its selection in a variable of their own, one path a line.
std::optional<std::string> selectionScript(const std::string& fileManager, const std::string& variable,
                                           const std::filesystem::path& tool) {
    // Not UTF-8, the script could not be recognised as ours on the next launch.
    if (!isUtf8(tool.string())) return std::nullopt;
    return Template::fill(templateTexts::selectionScript, {{"FILE_MANAGER", fileManager},
                                                           {"SELECTION", "\"$" + variable + "\""},
                                                           {"TOOL", Workflow::singleQuoted(tool.string())}});
}

// An Exec value read by the desktop entry rules (Dolphin, and GLib for Thunar).
std::string entryFields(const std::filesystem::path& tool) {
    return DesktopEntry::escapedValue(DesktopEntry::execArgument(tool.string()) + " --gui --origin finder %F");
}

} // namespace

std::optional<std::string> nautilusScript(const std::filesystem::path& tool) {
    return selectionScript("Nautilus", "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", tool);
}

std::optional<std::string> cajaScript(const std::filesystem::path& tool) {
    return selectionScript("Caja", "CAJA_SCRIPT_SELECTED_FILE_PATHS", tool);
}

std::optional<std::string> nemoAction(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    return Template::fill(templateTexts::nemoAction,
                          {{"TITLE", DesktopEntry::escapedValue(title)},
                           {"COMMAND", DesktopEntry::escapedValue(shellSplitArgument(tool.string()) +
                                                                  " --gui --origin finder %F")},
                           {"TOOL", listItem(DesktopEntry::escapedValue(tool.string()))}});
}

std::optional<std::string> dolphinServiceMenu(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    return Template::fill(templateTexts::dolphinServiceMenu,
                          {{"TITLE", DesktopEntry::escapedValue(title)},
                           {"COMMAND", entryFields(tool)},
                           {"TRYEXEC", DesktopEntry::escapedValue(tool.string())}});
}

std::optional<std::string> thunarSendToEntry(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    return Template::fill(templateTexts::thunarSendTo, {{"TITLE", DesktopEntry::escapedValue(title)},
                                                        {"COMMAND", entryFields(tool)},
                                                        {"TRYEXEC", DesktopEntry::escapedValue(tool.string())}});
}

namespace {

// libfm tests a TryExec only when it is not absolute (an absolute one hides the action for good); a
// relative path with a slash is tested as it stands. Enough ".." lead from any working folder to the
// root, so this names the tool wherever the file manager runs.
std::string fromAnyFolder(const std::filesystem::path& tool) {
    std::string path;
    for (int level = 0; level < 64; ++level) path += "../";
    return path + tool.relative_path().string();
}

} // namespace

std::optional<std::string> fileManagerAction(const std::string& title, const std::filesystem::path& tool) {
    if (!isUtf8(tool.string()) || !isUtf8(title)) return std::nullopt;
    // libfm fills %F with each path quoted for a shell and splits the line as a shell would.
    return Template::fill(templateTexts::fileManagerAction,
                          {{"TITLE", DesktopEntry::escapedValue(title)},
                           {"COMMAND", DesktopEntry::escapedValue(shellSplitArgument(tool.string()) +
                                                                  " --gui --origin finder %F")},
                           {"TRYEXEC", DesktopEntry::escapedValue(fromAnyFolder(tool))}});
}

bool install(const std::filesystem::path& tool) {
    std::string title = Texts::get(titleKey);
    bool changed = false;

    // The scripts are named by their title, so one of ours under the other table's title is left over.
    for (const Texts::Table* table : {&Texts::de(), &Texts::en()}) {
        auto other = table->find(titleKey);
        if (other == table->end() || other->second == title) continue;
        for (const std::filesystem::path& folder : {nautilusScripts(), cajaScripts()}) {
            std::filesystem::path leftover = folder / other->second;
            if (OwnItems::occupied(leftover) && isOurScript(leftover)) changed |= files::removeItem(leftover);
        }
    }

    changed |= place(nautilusScripts() / title, nautilusScript(tool), isOurScript, 0755);
    changed |= place(cajaScripts() / title, cajaScript(tool), isOurScript, 0755);
    changed |= place(nemoActions() / nemoFileName, nemoAction(title, tool), isOurNemoAction, std::nullopt);
    std::optional<std::filesystem::path> entryTool = ExecLaunchers::execPath(tool, "orvik-send");
    // Dolphin shows service menus from the user's folder only when they are executable.
    changed |= place(dolphinServiceMenus() / dolphinFileName,
                     entryTool ? dolphinServiceMenu(title, *entryTool) : std::nullopt, isOurDesktopEntry, 0755);
    changed |= place(thunarSendTo() / thunarFileName,
                     entryTool ? thunarSendToEntry(title, *entryTool) : std::nullopt, isOurDesktopEntry, std::nullopt);
    changed |= place(fileManagerActions() / actionFileName,
                     entryTool ? fileManagerAction(title, *entryTool) : std::nullopt, isOurDesktopEntry, std::nullopt);
    return changed;
}

} // namespace quillora::FileManagerActions
