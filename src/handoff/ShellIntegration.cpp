#include "handoff/ShellIntegration.h"
#include <system_error>
#include "base/Configuration.h"
#include "handoff/DesktopEntry.h"
#include "handoff/FileManagerActions.h"
#include "handoff/OwnItems.h"
#include "handoff/Template.h"
#include "handoff/TemplateTexts.h"
#include "handoff/Workflow.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "platform/Text.h"
#include "texts/Texts.h"

namespace quillora::ShellIntegration {

namespace {

const std::string quickActionKey = "shell.quickAction";
const std::string printServiceKey = "shell.printService";

// Tells the desktop to reread the applications folder, without waiting and without output.
void refreshServices() {
    std::optional<std::filesystem::path> tool = programInPath("update-desktop-database");
    if (!tool) return;
    TaskOptions options;
    options.executable = *tool;
    options.arguments = {(files::dataHome() / "applications").string()};
    options.discardOutput = true;
    try {
        Task::launch(options);
    } catch (const std::exception& error) {
        log::warning("shell", "cannot refresh the desktop's application list: ", error.what());
    }
}

bool removeLeftover(const std::filesystem::path& item) {
    return OwnItems::occupied(item) && isOurs(item) && files::removeItem(item);
}

// Earlier versions wrote the two services below ~/Library; a Linux home should not keep those folder
// names for us. Only our own items go, and a folder only when nothing else is left in it.
void removeFromLibrary(const std::vector<std::string>& menuTitles, const std::vector<std::string>& serviceTitles) {
    std::filesystem::path library = files::home() / "Library";
    for (const std::string& title : menuTitles) removeLeftover(library / "Services" / (title + ".workflow"));
    for (const std::string& title : serviceTitles) removeLeftover(library / "PDF Services" / title);
    std::error_code ignored;
    for (const char* folder : {"Services", "PDF Services"}) {
        if (std::filesystem::is_empty(library / folder, ignored)) std::filesystem::remove(library / folder, ignored);
    }
    if (std::filesystem::is_empty(library, ignored)) std::filesystem::remove(library, ignored);
}

} // namespace

std::filesystem::path servicesFolder() { return files::dataHome() / fallbackBundleIdentifier / "Services"; }
std::filesystem::path printServicesFolder() { return files::dataHome() / fallbackBundleIdentifier / "PDF Services"; }

void install() {
    std::optional<std::filesystem::path> tool = Bundle::main().resource("orvik-send");
    if (!tool) return;

    std::filesystem::path services = servicesFolder();
    std::filesystem::path pdfServices = printServicesFolder();
    std::string menuTitle = Texts::get(quickActionKey);
    std::string serviceTitle = Texts::get(printServiceKey);

    std::vector<std::string> menuTitles{menuTitle};
    std::vector<std::string> serviceTitles{serviceTitle};
    for (const Texts::Table* table : {&Texts::de(), &Texts::en()}) {
        auto quickAction = table->find(quickActionKey);
        if (quickAction != table->end() && quickAction->second != menuTitle) {
            removeLeftover(services / (quickAction->second + ".workflow"));
            menuTitles.push_back(quickAction->second);
        }
        auto printService = table->find(printServiceKey);
        if (printService != table->end() && printService->second != serviceTitle) {
            removeLeftover(pdfServices / printService->second);
            serviceTitles.push_back(printService->second);
        }
    }
    removeFromLibrary(menuTitles, serviceTitles);

    writeQuickAction(services / (menuTitle + ".workflow"), menuTitle, *tool);
    writePrintService(pdfServices / serviceTitle, *tool);

    // The services above are read by no Linux program; these are the desktop's own entry points.
    bool changed = DesktopEntry::install();
    changed |= FileManagerActions::install(*tool);

    // The desktop's list is reread only when an entry point of ours changed.
    if (changed) refreshServices();
}

bool isOurs(const std::filesystem::path& item) {
    // A link is never ours, though it may point at an item of ours: writing through it would
    // change whatever it points at.
    if (OwnItems::isLink(item)) return false;
    if (item.extension() == ".workflow") {
        if (OwnItems::isLink(item / "Contents")) return false;
        std::optional<PlistValue> info = OwnItems::readPropertyList(item / "Contents" / "Info.plist");
        if (!info) return false;
        const auto* dict = std::get_if<PlistDict>(&info->value);
        if (!dict) return false;
        auto found = dict->find(marker);
        if (found == dict->end()) return false;
        const bool* flag = std::get_if<bool>(&found->second.value);
        return flag && *flag;
    }
    std::optional<std::string> text = OwnItems::read(item);
    if (!text) return false;
    // A text with a NUL byte counts as unreadable too; no script of ours holds one.
    if (!isUtf8(*text)) return false;
    return text->find(printMarker) != std::string::npos;
}

std::optional<std::string> plistData(const PlistValue& value) {
    return plist::toXml(value);
}

bool write(const std::string& data, const std::filesystem::path& file, std::optional<files::Mode> mode) {
    std::optional<std::string> current = OwnItems::read(file);
    if (current && *current == data) return false;

    // One line per file, naming the first step that failed; the steps after it still run.
    std::string failure;
    try {
        files::createFolders(file.parent_path());
    } catch (const std::exception& error) {
        failure = std::string("cannot create its folder: ") + error.what();
    }
    bool written = false;
    try {
        files::writeAtomically(file, data);
        written = true;
    } catch (const std::exception& error) {
        if (failure.empty()) failure = std::string("cannot write it: ") + error.what();
    }
    if (mode) {
        std::error_code error;
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(*mode),
                                     std::filesystem::perm_options::replace, error);
        if (error && failure.empty()) failure = "cannot set its permissions: " + error.message();
    }
    if (!failure.empty()) log::warning("shell", "cannot install ", file.filename().string(), ": ", failure);
    return written;
}

void writeQuickAction(const std::filesystem::path& bundle, const std::string& title,
                      const std::filesystem::path& tool) {
    if (OwnItems::occupied(bundle) && !isOurs(bundle)) return;

    std::optional<std::string> info = plistData(Workflow::infoPlist(title));
    std::optional<std::string> document = plistData(Workflow::document(tool));
    if (!info || !document) return;

    write(*info, bundle / "Contents" / "Info.plist", std::nullopt);
    write(*document, bundle / "Contents" / "document.wflow", std::nullopt);
}

void writePrintService(const std::filesystem::path& script, const std::filesystem::path& tool) {
    if (OwnItems::occupied(script) && !isOurs(script)) return;
    write(printServiceScript(tool), script, 0755);
}

std::string printServiceScript(const std::filesystem::path& tool) {
    return Template::fill(templateTexts::printService, {{"TOOL", Workflow::singleQuoted(tool.string())}});
}

} // namespace quillora::ShellIntegration
