#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include "platform/PropertyList.h"

// Reading the items the program writes into the home folder at every launch. Anything may have
// taken such an item's place (a FIFO, a link to a device, a huge file); reading one never waits,
// never follows a link at the item itself and never takes more than a small, bounded amount, so
// nothing in the home folder can hold up a launch.
namespace quillora::OwnItems {

// Far above any item of ours (a few kilobytes each).
inline constexpr std::size_t maxBytes = 1 << 20;

// The item's bytes; none unless it is a regular file (no link) of at most maxBytes.
std::optional<std::string> read(const std::filesystem::path& item);
// The item read as a property list under the same rules.
std::optional<PlistValue> readPropertyList(const std::filesystem::path& item);
// Whether anything is at the path, a link (also a dangling one) included.
bool occupied(const std::filesystem::path& path);
// Whether the path itself is a symlink.
bool isLink(const std::filesystem::path& path);

} // namespace quillora::OwnItems
