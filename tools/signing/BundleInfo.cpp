/*
 * Parses a bundle's Info.plist with libplist and takes the identifier and version from its top
 * dictionary. When the read yields nothing, the parse fails or a value is not a string, the field
 * stays empty and the caller decides what that means.
 */
#include "BundleInfo.h"

#include <plist/plist.h>

#include "FilesBelow.h"
#include "platform/Cleanup.h"

namespace codesign {

namespace {

std::optional<std::string> stringOf(plist_t root, const char* key) {
    plist_t node = plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, key) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    // The copying getter aborts on a string with a NUL byte; the pointer getter gives its length.
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (!value) return std::nullopt;
    return std::string(value, length);
}

} // namespace

BundleInfo infoOf(int bundle, bool rootOnly) {
    BundleInfo info;
    auto bytes = readBelow(bundle, "Contents/Info.plist", 1u << 20, rootOnly);
    if (!bytes) return info;
    plist_t parsed = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &parsed);
    // Frees the parsed tree on return; stringOf hands out copies, so the results outlive it.
    quillora::Owned<void, plist_free> holder(parsed);
    if (!holder) return info;
    info.identifier = stringOf(holder.get(), "CFBundleIdentifier");
    auto shortVersion = stringOf(holder.get(), "CFBundleShortVersionString");
    if (shortVersion) {
        // Short version 1.4.0 with build 27 gives "1.4.0+27", and with build 0 or none "1.4.0". A
        // build without a short version gives no version.
        std::string build = stringOf(holder.get(), "CFBundleVersion").value_or("0");
        info.version = build == "0" ? *shortVersion : *shortVersion + "+" + build;
    }
    return info;
}

} // namespace codesign
