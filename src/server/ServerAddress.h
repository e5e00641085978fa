#pragma once
#include <string>
#include "platform/Url.h"

namespace quillora {

// The address the local practice server answers on: http://127.0.0.1:8765/. The supervisor and the
// windows are given it (tests give them a server of their own on a free port).
const Url& defaultServerAddress();
// A page below `base`; `path` is a plain relative path such as "v1/onboarding".
Url pageBelow(const Url& base, const std::string& path);

} // namespace quillora
