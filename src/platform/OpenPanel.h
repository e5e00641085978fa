#pragma once
#include <string>
#include <vector>

namespace quillora {

struct OpenPanel {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::string prompt;                        // confirm button title
    std::string message;
    std::vector<std::string> allowedContentTypes;  // MIME types, in order
};

} // namespace quillora
