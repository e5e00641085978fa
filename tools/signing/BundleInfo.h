#pragma once
#include <optional>
#include <string>

namespace codesign {

// What a bundle's Info.plist says about it.
struct BundleInfo {
    std::optional<std::string> identifier;
    // In display form: the short version, followed by "+" and the build unless that is 0 or absent.
    std::optional<std::string> version;
};

// Reads Contents/Info.plist of the bundle held open as `bundle`; empty fields when unreadable.
BundleInfo infoOf(int bundle, bool rootOnly = false);

} // namespace codesign
