#pragma once
#include <memory>
#include "platform/StatusItem.h"

namespace quillora {

// The tray icon: an XEmbed icon where a system tray runs (preferred on XFCE, MATE, LXDE),
// else a StatusNotifierItem, chosen again whenever a tray or watcher comes or goes.
std::unique_ptr<StatusItem> createTrayStatusItem();

} // namespace quillora
