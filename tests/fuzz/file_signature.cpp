// Any bytes as the detached signature of a release's Debian package (hexadecimal digits): either
// none, or exactly the 64 bytes the digits spell.
#include <algorithm>
#include <cctype>
#include "FileSignature.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = fuzz::bytes(data, size);
    auto signature = codesign::signatureFromHex(text);
    if (!signature) return 0;
    if (signature->size() != 64) fuzz::fail();
    std::string digits = text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
    std::transform(digits.begin(), digits.end(), digits.begin(), [](unsigned char c) { return std::tolower(c); });
    if (codesign::toHex(*signature) != digits) fuzz::fail();
    return 0;
}
