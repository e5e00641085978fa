#include "app/AppDelegate.h"
#include "handoff/StatusDropTarget.h"

namespace quillora {

AppDelegate::AppDelegate(Platform& platform) : platform_(platform) {}
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {}
void AppDelegate::applicationWillTerminate() {}
bool AppDelegate::applicationShouldHandleReopen(bool) { return false; }
void AppDelegate::quit() {}
void AppDelegate::scheduleFirstUpdateCheck() {}

} // namespace quillora
