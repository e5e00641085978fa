#pragma once
#include <optional>
#include <string>
#include "platform/Url.h"

namespace quillora {

// Where a redirect's Location leads from `from`: resolved against it as a relative reference may
// be, and only when it is an http or https address with a host; none otherwise (a file, FTP or any
// other scheme, or text that makes no address).
std::optional<Url> redirectTarget(const Url& from, const std::string& location);

} // namespace quillora
