#pragma once
#include <set>
#include <string>
#include <string_view>

namespace quillora::test {

// The paths of the shared libraries this process has mapped.
std::set<std::string> mappedLibraries();

// Whether one whose file name starts with `name` ("libzip.so") is among them: a library loaded at
// its first use must not be there before it.
bool libraryMapped(std::string_view name);

} // namespace quillora::test
