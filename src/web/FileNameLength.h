#pragma once
#include <cstddef>
#include <string>

namespace quillora {

// Most file systems take at most 255 bytes per name; a longer name fails to save.
inline constexpr std::size_t fileNameBytes = 255;

// `text` cut to at most `limit` bytes, never inside a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t limit);

// `base` followed by `tail` (a counter, an extension) in at most `limit` bytes: the base gives way,
// the tail stays whole. A tail that leaves the base no room is cut as well.
std::string fittedName(const std::string& base, const std::string& tail, std::size_t limit = fileNameBytes);

} // namespace quillora
