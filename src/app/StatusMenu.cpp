#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::statusClicked(MouseEventType) {}
Image AppDelegate::menuImage() { return {}; }
Menu AppDelegate::statusMenu() { return {}; }
Menu AppDelegate::mainMenu() { return {}; }
void AppDelegate::installMainMenu() {}

} // namespace quillora
