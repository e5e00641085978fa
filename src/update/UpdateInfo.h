#pragma once
#include <string>
#include "platform/Url.h"

namespace quillora {

// A release offered by the manifest.
struct UpdateInfo {
    std::string version;  // display form, e.g. 2.4.1 or 2.4.1+7
    Url url;              // the package
    std::string sha256;   // 64 lower-case hexadecimal digits, not all zero
};

} // namespace quillora
