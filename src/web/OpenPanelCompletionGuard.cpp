/*
 * Lets one answer through to the handler: the first one given or, failing that, no value from the
 * destructor.
 */
#include "web/OpenPanelCompletionGuard.h"
#include <utility>

namespace quillora {

OpenPanelCompletionGuard::OpenPanelCompletionGuard(Handler completion) : handler(std::move(completion)) {}

OpenPanelCompletionGuard::~OpenPanelCompletionGuard() {
    if (done) return;
    done = true;
    if (handler) handler(std::nullopt);
}

void OpenPanelCompletionGuard::operator()(std::optional<std::vector<Url>> result) {
    if (done) return;
    // Set before the call, so that a second answer given from inside the handler is ignored.
    done = true;
    if (handler) handler(std::move(result));
}

} // namespace quillora
