#pragma once
#include <optional>
#include <string>
#include "platform/Url.h"

namespace quillora {

// The Debian package of the same release, for a copy that dpkg installed.
struct DebianPackageInfo {
    Url url;
    std::string sha256;     // 64 lower-case hexadecimal digits, not all zero
    std::string signature;  // 128 lower-case hexadecimal digits: Ed25519 over the package, vendor key
};

// A release offered by the manifest.
struct UpdateInfo {
    std::string version;  // display form, e.g. 2.4.1 or 2.4.1+7
    Url url;              // the package
    std::string sha256;   // 64 lower-case hexadecimal digits, not all zero
    std::optional<DebianPackageInfo> debian = std::nullopt;
};

} // namespace quillora
