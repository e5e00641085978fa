/*
 * Reads version texts into four numbers, the three dotted parts and the build, and compares them
 * in that order. The text is split at the plus sign first, then at the dots, and one bad piece
 * refuses the whole of it.
 */
#include "update/VersionNumbers.h"
#include <charconv>
#include <string_view>

namespace quillora::Updater {

namespace {

// Every piece between separators, empty ones included.
std::vector<std::string_view> piecesOf(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        // After a trailing separator start equals the text's size, which find and substr accept:
        // "2.5." gives "2", "5" and an empty piece.
        start = end + 1;
    }
}

// An optional leading minus and at least one digit, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> decimal(std::string_view text) {
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digit test above does not bound the size; 9223372036854775808 is refused here as out of
    // range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::array<std::int64_t, 4>> numbers(const std::string& version) {
    auto plusPieces = piecesOf(version, '+');
    if (plusPieces.size() > 2) return std::nullopt;

    std::int64_t build = 0;
    if (plusPieces.size() == 2) {
        auto value = decimal(plusPieces[1]);
        if (!value || *value < 0) return std::nullopt;
        build = *value;
    }

    auto dotPieces = piecesOf(plusPieces[0], '.');
    if (dotPieces.size() != 3) return std::nullopt;
    // A missing build counts as 0, so 2.5.0 and 2.5.0+0 give equal arrays.
    std::array<std::int64_t, 4> result{0, 0, 0, build};
    for (size_t i = 0; i < 3; ++i) {
        auto value = decimal(dotPieces[i]);
        if (!value || *value < 0) return std::nullopt;
        result[i] = *value;
    }
    return result;
}

std::string display(const std::vector<std::int64_t>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size() && i < 3; ++i) {
        if (i > 0) text += ".";
        text += std::to_string(numbers[i]);
    }
    // A build of 0 is left out: {2, 5, 0, 7} gives 2.5.0+7, {2, 5, 0, 0} gives 2.5.0.
    if (numbers.size() > 3 && numbers[3] > 0) text += "+" + std::to_string(numbers[3]);
    return text;
}

bool isNewer(const std::string& version, const std::string& than) {
    auto first = numbers(version);
    auto second = numbers(than);
    if (!first || !second) return false;
    // The first differing number decides: 2.10.0 is newer than 2.9.9+7, because 10 > 9.
    return *first > *second;
}

} // namespace quillora::Updater
