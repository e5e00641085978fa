#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quillora::test {

// A test name for row `index` of a table that shows the row's text: GoogleTest allows only letters,
// digits and "_", so everything else becomes "_"; the index keeps rows with similar texts apart.
std::string rowName(std::size_t index, std::string_view text);

} // namespace quillora::test
