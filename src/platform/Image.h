#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quillora {

// An image for the status item: a file, or a named symbol of the icon theme.
struct Image {
    std::optional<std::filesystem::path> file;
    std::string symbolName;                 // used when there is no file
    std::string accessibilityDescription;
    bool isTemplate = false;                // drawn in the panel's foreground colour
    double width = 0;
    double height = 0;
};

} // namespace quillora
