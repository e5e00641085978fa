#include <filesystem>
#include <optional>
#include <utility>
#include "platform/Bundle.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

// The bundle and version this process was launched from (noteRunning).
std::optional<std::pair<std::filesystem::path, std::string>>& launchedAs() {
    static std::optional<std::pair<std::filesystem::path, std::string>> launched;
    return launched;
}

} // namespace

std::string current() {
    Bundle bundle = Bundle::main();
    std::string shortVersion = bundle.infoString("CFBundleShortVersionString").value_or("0.0.0");
    std::string build = bundle.infoString("CFBundleVersion").value_or("0");
    if (build == "0") return shortVersion;
    return shortVersion + "+" + build;
}

std::optional<std::string> versionOnDisk() {
    if (!Bundle::main().infoString("CFBundleShortVersionString")) return std::nullopt;
    return current();
}

void noteRunning() { launchedAs() = {Bundle::main().path(), current()}; }

std::string running() {
    const auto& launched = launchedAs();
    if (launched && launched->first == Bundle::main().path()) return launched->second;
    return current();
}

} // namespace quillora::Updater
