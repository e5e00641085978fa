/*
 * Finds the running program's bundle and reads from it. The root comes from the test override or
 * else from the executable's link in /proc; lookups beneath it go to the disk on each call.
 */
#include "platform/Bundle.h"
#include <mutex>
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {
std::mutex overrideLock;
std::optional<fs::path> mainOverride;
} // namespace

Bundle Bundle::main() {
    {
        std::lock_guard lock(overrideLock);
        if (mainOverride) return Bundle(*mainOverride);
    }
    // …/Quillora.app/Contents/MacOS/Quillora: the bundle is two folders above the executable's folder.
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Without a readable link the working directory becomes the root, or an empty path if that
    // fails too.
    if (error) return Bundle(fs::current_path(error));
    // For /opt/Quillora.app/Contents/MacOS/Quillora the three parents drop the file name, MacOS
    // and Contents, leaving /opt/Quillora.app.
    return Bundle(executable.parent_path().parent_path().parent_path());
}

void Bundle::setMainForTesting(std::optional<fs::path> root) {
    std::lock_guard lock(overrideLock);
    mainOverride = std::move(root);
}

// A folder of that name counts as well; a dangling symlink does not.
std::optional<fs::path> Bundle::resource(const std::string& name) const {
    fs::path file = root_ / "Contents" / "Resources" / name;
    if (!files::exists(file)) return std::nullopt;
    return file;
}

std::optional<std::string> Bundle::identifier() const { return infoString("CFBundleIdentifier"); }

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    auto info = plist::readFile(infoPlistPath());
    if (!info) return std::nullopt;
    const auto* dict = std::get_if<PlistDict>(&info->value);
    if (!dict) return std::nullopt;
    auto entry = dict->find(key);
    if (entry == dict->end()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&entry->second.value);
    if (!text) return std::nullopt;
    return *text;
}

} // namespace quillora
