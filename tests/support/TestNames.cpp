/*
 * Joins the index, "_" and at most 60 bytes of text: row 3 with "a b/c" becomes "3_a_b_c".
 */
#include "support/TestNames.h"

namespace quillora::test {

std::string rowName(std::size_t index, std::string_view text) {
    constexpr std::size_t longest = 60;
    std::string name = std::to_string(index) + "_";
    for (char c : text.substr(0, longest)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name;
}

} // namespace quillora::test
