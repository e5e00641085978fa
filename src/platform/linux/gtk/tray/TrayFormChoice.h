#pragma once
#include <string_view>

namespace quillora {

enum class TrayForm { None, Xembed, StatusNotifier };

// Which tray icon to show. The XEmbed icon is a real window (it takes drops and shows the
// highlight), so it is preferred on the desktops whose panels host it natively; elsewhere a
// StatusNotifierItem, and the XEmbed icon only as the last resort where a tray still runs.
// `currentDesktop` is XDG_CURRENT_DESKTOP: a colon-separated list, compared without case.
TrayForm chooseTrayForm(bool x11, bool trayManager, bool watcher, std::string_view currentDesktop);

} // namespace quillora
