#include "handoff/PrintTitle.h"
#include <cstdint>

namespace quillora {

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there are not one (overlong
// forms, surrogates and code points past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t at, char32_t& point) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

bool isControl(char32_t point) { return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F); }
bool isBlankLike(char32_t point) { return point == ' ' || point == '\t' || point == '\n' || point == '\r'; }

} // namespace

std::string cleanPrintTitle(std::string_view raw, std::size_t maxBytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string title;
    bool pendingBlank = false;
    for (std::size_t at = 0; at < raw.size();) {
        char32_t point = 0;
        std::size_t length = sequenceLength(raw, at, point);
        std::string_view piece;
        if (length == 0) {
            piece = replacement;
            length = 1;
        } else if (isBlankLike(point)) {
            pendingBlank = !title.empty();
            at += length;
            continue;
        } else if (isControl(point)) {
            at += length;
            continue;
        } else {
            piece = raw.substr(at, length);
        }
        std::size_t needed = piece.size() + (pendingBlank ? 1 : 0);
        if (title.size() + needed > maxBytes) break;
        if (pendingBlank) title += ' ';
        pendingBlank = false;
        title += piece;
        at += length;
    }
    return title;
}

} // namespace quillora
