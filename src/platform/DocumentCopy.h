#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include "platform/Files.h"

namespace quillora::files {

struct CopiedDocument {
    std::size_t size = 0;
    std::string head;      // the first bytes (up to 8)
    bool tooLarge = false; // stopped at the bound; nothing is left at the target then
};

// Copies what the descriptor `source` reads to its end into a new file at `target`: created only
// where nothing is (not even a link), never through a link, with `mode`. Throws PlatformError
// and leaves nothing at the target when it cannot. The descriptor stays the caller's.
CopiedDocument copyIntoNewFile(int source, const std::filesystem::path& target, Mode mode, std::size_t maxBytes);

// The login name of the user this process runs as; empty when the system knows none.
std::string accountName();

} // namespace quillora::files
