#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Names inside a bundle or an archive, judged on their text alone (nothing on disk is looked at).
namespace quillora::paths {

using Pieces = std::vector<std::string>;

// The pieces between "/", empty ones dropped: "a//b/" is a, b.
Pieces piecesOf(std::string_view name);
// The pieces joined with "/".
std::string joined(const Pieces& pieces);

// Whether a name can leave the folder it is taken in: it is absolute or has a ".." piece.
bool leavesFolder(std::string_view name);

// Where a symlink target leads when followed from the link's folder `from` (pieces below some
// root): "." and empty pieces stay, ".." goes up one. None when the target is empty or absolute
// or climbs above the root on the way.
std::optional<Pieces> followed(const Pieces& from, std::string_view target);

// A name another program proposes for a file we save, cut at a NUL and to its last path
// component; none when nothing usable is left ("", ".", ".."), so that it can never reach outside
// the folder it is saved into.
std::optional<std::string> singleName(std::string_view proposed);

} // namespace quillora::paths
