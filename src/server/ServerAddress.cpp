#include "server/ServerAddress.h"

namespace quillora {

const Url& pageURL() {
    static const Url url = *Url::parse("http://127.0.0.1:8765/");
    return url;
}

Url pageURL(const std::string& path) {
    // A plain path always joins onto the fixed base; the base itself is the harmless fallback.
    return pageURL().appendingPathComponent(path).value_or(pageURL());
}

} // namespace quillora
