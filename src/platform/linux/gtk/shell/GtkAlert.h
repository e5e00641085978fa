#pragma once
#include "platform/Alert.h"

namespace quillora {

class GlibMainQueue;
class Window;

// Runs an application-modal message dialog in a nested loop. The queue is held meanwhile, so that
// timers, tray clicks and page messages wait until the alert is answered.
AlertResult runModalAlert(const Alert& alert, GlibMainQueue& queue, Window* parent);

} // namespace quillora
