#pragma once
#include <string>

namespace quillora {

// A fresh random UUID as 36 upper-case characters (8-4-4-4-12).
std::string newUuidString();

} // namespace quillora
