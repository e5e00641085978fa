#include "BundleInfo.h"

#include "FilesBelow.h"
#include "platform/PropertyList.h"

namespace codesign {

namespace {

std::optional<std::string> stringOf(const quillora::PlistDict& dict, const char* key) {
    auto found = dict.find(key);
    if (found == dict.end()) return std::nullopt;
    const auto* value = std::get_if<std::string>(&found->second.value);
    if (!value) return std::nullopt;
    return *value;
}

} // namespace

BundleInfo infoOf(int bundle, bool rootOnly) {
    BundleInfo info;
    auto bytes = readBelow(bundle, "Contents/Info.plist", 1u << 20, rootOnly);
    if (!bytes) return info;
    // The shared reader refuses a list with a NUL byte in a string instead of cutting the string.
    auto parsed = quillora::plist::parse(*bytes);
    const auto* dict = parsed ? std::get_if<quillora::PlistDict>(&parsed->value) : nullptr;
    if (!dict) return info;
    info.identifier = stringOf(*dict, "CFBundleIdentifier");
    auto shortVersion = stringOf(*dict, "CFBundleShortVersionString");
    if (shortVersion) {
        std::string build = stringOf(*dict, "CFBundleVersion").value_or("0");
        info.version = build == "0" ? *shortVersion : *shortVersion + "+" + build;
    }
    return info;
}

} // namespace codesign
