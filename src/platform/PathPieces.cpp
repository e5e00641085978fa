/*
 * Splits, joins and resolves slash-separated names, with the folder check and the symlink walk
 * both resting on the same split.
 */
#include "platform/PathPieces.h"

namespace quillora::paths {

Pieces piecesOf(std::string_view name) {
    Pieces pieces;
    size_t start = 0;
    // The last piece moves start past the size, which ends the loop: for "a/b" start goes 0, 2, 4.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) pieces.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string joined(const Pieces& pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        if (!text.empty()) text += "/";
        text += piece;
    }
    return text;
}

bool leavesFolder(std::string_view name) {
    if (name.starts_with("/")) return true;
    for (const auto& piece : piecesOf(name))
        if (piece == "..") return true;
    return false;
}

std::optional<Pieces> followed(const Pieces& from, std::string_view target) {
    if (target.empty() || target.starts_with("/")) return std::nullopt;
    Pieces place = from;
    for (auto& piece : piecesOf(target)) {
        if (piece == ".") continue;
        if (piece == "..") {
            // Checked at every step, so from folder a the target "../../a/b" gives none, although
            // it would end below the root again.
            if (place.empty()) return std::nullopt;
            place.pop_back();
            continue;
        }
        place.push_back(std::move(piece));
    }
    return place;
}

std::optional<std::string> singleName(std::string_view proposed) {
    // The NUL cut comes before the slash search, so "a", NUL, "/b" gives "a", not "b"; without a
    // NUL the whole text stays.
    std::string_view name = proposed.substr(0, proposed.find('\0'));
    if (size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

} // namespace quillora::paths
