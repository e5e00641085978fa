#pragma once
#include <cstddef>
#include <string_view>

namespace quillora::plist {

// The application's own lists hold a few dozen containers and a few kilobytes. Far larger ones
// are refused before the parser sees them, because the parser and its release of the tree recurse
// once per level and a hostile list can nest deep enough to overflow the stack.
inline constexpr std::size_t maxBytes = 1024 * 1024;
inline constexpr std::size_t maxContainers = 2048;

// True when the bytes may be handed to the parser: within the limits above, and no string holds a
// NUL byte (the parser keeps such strings, and its getters abort on them).
bool passesScreen(std::string_view bytes);

} // namespace quillora::plist
