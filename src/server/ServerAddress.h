#pragma once
#include <string>
#include "platform/Url.h"

namespace quillora {

// Base address of the local practice server.
const Url& pageURL();
// A page below that address; `path` is a plain relative path such as "v1/onboarding".
Url pageURL(const std::string& path);

} // namespace quillora
