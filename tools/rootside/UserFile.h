#pragma once
#include <filesystem>
#include "CallingUser.h"
#include "platform/linux/FileDescriptor.h"

namespace rootside {

// The regular file at `path` opened for reading with the reader's rights, without following a
// link at its own place. What is no regular file (a device, a FIFO, a folder) is refused before
// anything opens it for reading. Invalid for every refusal alike: missing, unreadable for the
// user, no regular file, so that root's answers tell the user nothing about what exists where the
// user cannot look.
quillora::FileDescriptor openUserFile(const std::filesystem::path& path, const Reader& reader);

} // namespace rootside
