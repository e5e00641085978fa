/*
 * Builds the shared waiters on the first call to shared().
 */
#include "platform/ProcessWaiters.h"

namespace quillora {

ProcessWaiters& ProcessWaiters::shared() {
    static ProcessWaiters waiters;
    return waiters;
}

} // namespace quillora
