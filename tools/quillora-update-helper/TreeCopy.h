#pragma once
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include "CallingUser.h"

namespace helper {

// Whose rights root reads the user's tree with (the calling user as pkexec names them).
using Reader = rootside::Reader;

// Copies the tree below the folder held as `from` into the empty folder held as `to`: folders,
// regular files and symlinks only, owned by root, with the source's permissions less set-id bits
// and write access for others. Throws Refusal for anything else, for a tree beyond the limits, and
// for a full disk ("no space left").
void copyTree(int from, int to, const Reader& reader);

// The most a staged bundle may hold; far above any real one, so that a tree made to exhaust the
// disk or the descriptors ends early.
inline constexpr std::uint64_t maxCopyBytes = 4ull << 30;
inline constexpr std::uint64_t maxCopyEntries = 200000;
inline constexpr int maxCopyDepth = 64;

} // namespace helper
