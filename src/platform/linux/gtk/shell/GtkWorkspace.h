#pragma once
#include "platform/Workspace.h"

namespace quillora {

// Default applications through GIO; a file is revealed by the file manager's D-Bus interface,
// or, where no file manager answers, by opening its folder.
class GtkWorkspace : public Workspace {
public:
    void openUrl(const Url& url) override;
    void revealInFileBrowser(const std::filesystem::path& file) override;
};

} // namespace quillora
