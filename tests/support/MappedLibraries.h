#pragma once
#include <string_view>

namespace quillora::test {

// Whether this process has a shared library whose file name starts with `name` ("libzip.so")
// mapped: a library loaded at its first use must not be there before it.
bool libraryMapped(std::string_view name);

} // namespace quillora::test
