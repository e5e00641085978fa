#include "app/AppDelegate.h"

namespace quillora {

std::filesystem::path AppDelegate::freeName(const std::filesystem::path& folder, const std::string& name) {
    return folder / name;
}
void AppDelegate::decideDestination(DownloadId, const std::string&,
                                    std::function<void(std::optional<std::filesystem::path>)> completion) {
    completion(std::nullopt);
}
void AppDelegate::downloadDidFinish(DownloadId) {}
void AppDelegate::downloadDidFail(DownloadId, const std::string&) {}

} // namespace quillora
