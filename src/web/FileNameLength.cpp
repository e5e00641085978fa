#include "web/FileNameLength.h"

namespace quillora {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string cutUtf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back to the first byte of the character the cut would split.
    while (end > 0 && isContinuationByte(text[end])) --end;
    return text.substr(0, end);
}

std::string fittedName(const std::string& base, const std::string& tail, std::size_t limit) {
    if (base.size() + tail.size() <= limit) return base + tail;
    if (tail.size() >= limit) return cutUtf8(base + tail, limit);
    return cutUtf8(base, limit - tail.size()) + tail;
}

} // namespace quillora
