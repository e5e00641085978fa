#pragma once
#include <string>
#include <string_view>

namespace quillora {

// Full Unicode lower-casing of UTF-8 text (not only ASCII).
std::string lowercased(const std::string& text);

// Whether the bytes are well-formed UTF-8 without a NUL byte (what a text file of ours holds).
bool isUtf8(std::string_view text);

} // namespace quillora
