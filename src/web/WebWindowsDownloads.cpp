#include <cstdint>
#include <string>
#include <system_error>
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "texts/Texts.h"
#include "web/DownloadNames.h"
#include "web/OpenedDownloadTypes.h"
#include "web/WebWindows.h"

namespace quillora {

namespace {

// Our reservation, still empty: the engine never wrote into it.
void removeUnusedReservation(const std::filesystem::path& file) { files::removeEmptyFile(file); }

// The engine's error texts are the desktop library's, in English; the alert says the cause in the
// tables' words. A file system left with less than this after a failed write counts as full.
constexpr std::uintmax_t fullBelowBytes = 1u << 20;

std::string failureText(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(file.parent_path(), error);
    if (!error && space.available < fullBelowBytes) return Texts::get("download.noSpace");
    return Texts::get("download.failedText");
}

} // namespace

void WebWindows::decideDestination(DownloadId download, const std::string& suggestedFilename,
                                   std::function<void(std::optional<std::filesystem::path>)> completion) {
    std::filesystem::path destination;
    try {
        auto folder = files::downloads();
        if (!folder) throw PlatformError("No Downloads folder");
        files::createFolders(*folder);
        destination = reserve(*folder, safeFileName(suggestedFilename));
    } catch (const std::exception& error) {
        // Nothing to write into: the user hears why instead of a download that silently vanishes.
        log::warning("web", "download cancelled, no file to write into: ", error.what());
        completion(std::nullopt);
        Alert alert;
        alert.messageText = Texts::get("download.failed");
        alert.informativeText = Texts::get("download.noFolder");
        platform().runModal(alert);
        return;
    }
    downloads[download] = destination;
    completion(destination);
}

void WebWindows::downloadDidStart(DownloadId download, std::uint64_t userInput) {
    downloadPresses[download] = userInput;
}

void WebWindows::downloadDidFinish(DownloadId download) {
    auto entry = downloads.find(download);
    if (entry == downloads.end()) return;
    std::filesystem::path file = entry->second;
    downloads.erase(entry);
    auto press = downloadPresses.find(download);
    std::uint64_t userInput = press == downloadPresses.end() ? 0 : press->second;
    if (press != downloadPresses.end()) downloadPresses.erase(press);
    // One download opened per press of the user's (and one before any press): a page that starts
    // many gets them saved, not a desktop full of viewers and folders.
    if (!downloadOpens.spend(userInput)) return;
    if (opensByItself(file)) platform().workspace().openUrl(Url::fromFilePath(file));
    else log::info("web", "download only shown, not opened: not a document type");
    platform().workspace().revealInFileBrowser(file);
}

void WebWindows::downloadDidFail(DownloadId download, const std::string& errorDescription) {
    std::string text = Texts::get("download.failedText");
    auto entry = downloads.find(download);
    if (entry != downloads.end()) {
        removeUnusedReservation(entry->second);
        text = failureText(entry->second);
        downloads.erase(entry);
    }
    downloadPresses.erase(download);
    log::warning("web", "download failed: ", errorDescription);
    Alert alert;
    alert.messageText = Texts::get("download.failed");
    alert.informativeText = text;
    platform().runModal(alert);
}

} // namespace quillora
