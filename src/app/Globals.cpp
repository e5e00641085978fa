/*
 * Parses the base address once, on first use, then shares it.
 */
#include "app/Globals.h"

namespace quillora {

const Url& pageURL() {
    static const Url url = *Url::parse("http://127.0.0.1:8765/");
    return url;
}

} // namespace quillora
