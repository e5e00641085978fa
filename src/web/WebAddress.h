#pragma once
#include "platform/Text.h"
#include "platform/Url.h"

namespace quillora {

// An http or https address: the only kind a web window loads on a page's request.
inline bool isWebAddress(const Url& url) {
    std::string scheme = lowercased(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}

} // namespace quillora
