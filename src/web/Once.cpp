/*
 * Passes the first answer to the handler and drops later ones; destruction without an answer sends
 * no value.
 */
#include "web/Once.h"
#include <utility>

namespace quillora {

Once::Once(Handler action) : handler(std::move(action)) {}

Once::~Once() {
    if (done) return;
    done = true;
    if (handler) handler(std::nullopt);
}

void Once::operator()(std::optional<std::vector<Url>> result) {
    if (done) return;
    done = true;
    if (handler) handler(std::move(result));
}

} // namespace quillora
