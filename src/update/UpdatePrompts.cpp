#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::checkForUpdate(bool) {}
void AppDelegate::askToInstall(const UpdateInfo&) {}
void AppDelegate::updateMenu() {}
void AppDelegate::updateFailed(std::exception_ptr) {}

} // namespace quillora
