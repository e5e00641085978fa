#pragma once
#include <string>

namespace quillora {

// Full Unicode lower-casing of UTF-8 text (not only ASCII).
std::string lowercased(const std::string& text);

} // namespace quillora
