#include "server/ServerAddress.h"

namespace quillora {

const Url& defaultServerAddress() {
    static const Url url = *Url::parse("http://127.0.0.1:8765/");
    return url;
}

Url pageBelow(const Url& base, const std::string& path) {
    // A plain path always joins onto the base; the base itself is the harmless fallback.
    return base.appendingPathComponent(path).value_or(base);
}

} // namespace quillora
