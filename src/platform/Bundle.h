#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quillora {

// An application bundle folder: Contents/Info.plist, Contents/MacOS/Quillora, Contents/Resources/.
class Bundle {
public:
    explicit Bundle(std::filesystem::path root) : root_(std::move(root)) {}

    // The bundle of the running executable (two folders above Contents/MacOS), unless a test set one.
    static Bundle main();
    static void setMainForTesting(std::optional<std::filesystem::path> root);

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path infoPlistPath() const { return root_ / "Contents" / "Info.plist"; }
    std::filesystem::path executablePath() const { return root_ / "Contents" / "MacOS" / "Quillora"; }
    // Contents/Resources/<name> when such a file exists.
    std::optional<std::filesystem::path> resource(const std::string& name) const;
    // CFBundleIdentifier, read from Info.plist.
    std::optional<std::string> identifier() const;
    // A string value of Info.plist, read afresh on every call; none when missing or not a string.
    std::optional<std::string> infoString(const std::string& key) const;

private:
    std::filesystem::path root_;
};

} // namespace quillora
