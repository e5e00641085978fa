/*
 * Fills the slots in one pass from left to right, so inserted values are not scanned again.
 */
#include "handoff/Template.h"

namespace quillora::Template {

std::string fill(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string filled;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('@', at);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('@', open + 1);
        if (close == std::string_view::npos) break;
        auto value = values.find(std::string(text.substr(open + 1, close - open - 1)));
        if (value == values.end()) {
            // Not a slot: keep the first "@" and look again from the second one.
            filled.append(text.substr(at, close - at));
            // With X set to 1, "a@b@X@" keeps "a@b" first, then reads "@X@" from the shared "@"
            // and ends as "a@b1".
            at = close;
            continue;
        }
        filled.append(text.substr(at, open - at));
        filled.append(value->second);
        at = close + 1;
    }
    // Also takes over the whole rest when an "@" has no partner.
    filled.append(text.substr(at));
    return filled;
}

} // namespace quillora::Template
