#include "platform/linux/gtk/tray/TrayFormChoice.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace quillora {

namespace {

bool isXembedDesktop(std::string_view currentDesktop) {
    static constexpr std::array<std::string_view, 3> desktops = {"xfce", "mate", "lxde"};
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        std::string name(currentDesktop.substr(start, end - start));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (std::find(desktops.begin(), desktops.end(), name) != desktops.end()) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TrayForm chooseTrayForm(bool x11, bool trayManager, bool watcher, std::string_view currentDesktop) {
    bool xembed = x11 && trayManager;
    if (xembed && isXembedDesktop(currentDesktop)) return TrayForm::Xembed;
    if (watcher) return TrayForm::StatusNotifier;
    if (xembed) return TrayForm::Xembed;
    return TrayForm::None;
}

} // namespace quillora
