#pragma once
#include <functional>
#include <optional>
#include <vector>
#include "platform/OpenPanel.h"
#include "platform/Url.h"

namespace quillora {

class Window;

// The desktop's file chooser; a sheet (transient and modal) on `parent` when given. The completion
// runs exactly once: with the chosen file URLs, or none when cancelled.
void runGtkOpenPanel(const OpenPanel& panel, Window* parent,
                     std::function<void(std::optional<std::vector<Url>>)> completion);

} // namespace quillora
