#pragma once
#include <filesystem>
#include "platform/Url.h"

namespace quillora {

// The desktop's default handlers.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual void openUrl(const Url& url) = 0;                                  // default browser or application
    virtual void revealInFileBrowser(const std::filesystem::path& file) = 0;   // shown selected
};

} // namespace quillora
