#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::didReceiveScriptMessage(const ScriptMessage&) {}

} // namespace quillora
