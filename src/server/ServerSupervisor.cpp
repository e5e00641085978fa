#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::startServerIfNeeded() {}
void AppDelegate::spawnServer() {}
void AppDelegate::waitForServer(std::function<void()> then) { attempt(40, std::move(then)); }
void AppDelegate::attempt(int, std::function<void()>) {}

} // namespace quillora
