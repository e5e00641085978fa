#include "handoff/ShellIntegration.h"
#include <glib.h>
#include <memory>
#include <system_error>
#include "handoff/DesktopEntry.h"
#include "handoff/FileManagerActions.h"
#include "handoff/Workflow.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Task.h"
#include "texts/Texts.h"

namespace quillora::ShellIntegration {

namespace {

const std::string quickActionKey = "shell.quickAction";
const std::string printServiceKey = "shell.printService";

// Tells the desktop to reread the applications folder, without waiting and without output.
void refreshServices() {
    std::unique_ptr<gchar, decltype(&g_free)> tool(g_find_program_in_path("update-desktop-database"), g_free);
    if (!tool) return;
    TaskOptions options;
    options.executable = tool.get();
    options.arguments = {(files::dataHome() / "applications").string()};
    options.discardOutput = true;
    try {
        Task::launch(options);
    } catch (...) {
    }
}

void removeLeftover(const std::filesystem::path& item) {
    if (files::exists(item) && isOurs(item)) files::removeItem(item);
}

} // namespace

void install() {
    std::optional<std::filesystem::path> tool = Bundle::main().resource("orvik-send");
    if (!tool) return;

    std::filesystem::path services = files::home() / "Library" / "Services";
    std::filesystem::path pdfServices = files::home() / "Library" / "PDF Services";
    std::string menuTitle = Texts::get(quickActionKey);
    std::string serviceTitle = Texts::get(printServiceKey);

    for (const Texts::Table* table : {&Texts::de(), &Texts::en()}) {
        auto quickAction = table->find(quickActionKey);
        if (quickAction != table->end() && quickAction->second != menuTitle)
            removeLeftover(services / (quickAction->second + ".workflow"));
        auto printService = table->find(printServiceKey);
        if (printService != table->end() && printService->second != serviceTitle)
            removeLeftover(pdfServices / printService->second);
    }

    writeQuickAction(services / (menuTitle + ".workflow"), menuTitle, *tool);
    writePrintService(pdfServices / serviceTitle, *tool);

    // The services above are read by no Linux program; these are the desktop's own entry points.
    DesktopEntry::install();
    FileManagerActions::install(*tool);

    refreshServices();
}

bool isOurs(const std::filesystem::path& item) {
    if (item.extension() == ".workflow") {
        std::optional<PlistValue> info = plist::readFile(item / "Contents" / "Info.plist");
        if (!info) return false;
        const auto* dict = std::get_if<PlistDict>(&info->value);
        if (!dict) return false;
        auto found = dict->find(marker);
        if (found == dict->end()) return false;
        const bool* flag = std::get_if<bool>(&found->second.value);
        return flag && *flag;
    }
    std::optional<std::string> text = files::read(item);
    if (!text) return false;
    // A text with a NUL byte counts as unreadable too; no script of ours holds one.
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) return false;
    return text->find(printMarker) != std::string::npos;
}

std::optional<std::string> plistData(const PlistValue& value) {
    return plist::toXml(value);
}

void write(const std::string& data, const std::filesystem::path& file, std::optional<mode_t> mode) {
    std::optional<std::string> current = files::read(file);
    if (current && *current == data) return;

    try {
        files::createFolders(file.parent_path());
    } catch (...) {
    }
    try {
        files::writeAtomically(file, data);
    } catch (...) {
    }
    if (mode) {
        std::error_code ignored;
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(*mode),
                                     std::filesystem::perm_options::replace, ignored);
    }
}

void writeQuickAction(const std::filesystem::path& bundle, const std::string& title,
                      const std::filesystem::path& tool) {
    if (files::exists(bundle) && !isOurs(bundle)) return;

    std::optional<std::string> info = plistData(Workflow::infoPlist(title));
    std::optional<std::string> document = plistData(Workflow::document(tool));
    if (!info || !document) return;

    write(*info, bundle / "Contents" / "Info.plist", std::nullopt);
    write(*document, bundle / "Contents" / "document.wflow", std::nullopt);
}

void writePrintService(const std::filesystem::path& script, const std::filesystem::path& tool) {
    if (files::exists(script) && !isOurs(script)) return;
    write(printServiceScript(tool), script, 0755);
}

std::string printServiceScript(const std::filesystem::path& tool) {
    return "#!/bin/sh\n" + printMarker +
           ": Drucken \u203A PDF \u203A Orvik. $1 title, $2 options, $3 PDF.\nexec " +
           Workflow::singleQuoted(tool.string()) + " --gui --from-print --title \"$1\" \"$3\"\n";
}

} // namespace quillora::ShellIntegration
