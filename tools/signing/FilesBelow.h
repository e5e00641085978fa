#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include "platform/linux/FileDescriptor.h"

// Files reached from a folder held open, one name at a time and never through a symlink, so that
// nobody can redirect a lookup by renaming a folder on the way.
namespace codesign {

// Opens `relative` (pieces separated by "/") below `folder` with `flags` (O_NOFOLLOW and O_CLOEXEC
// are added). When `rootOnly` is set, every folder on the way and the result must belong to root
// and be writable by nobody else. Returns an invalid descriptor when anything fails.
quillora::FileDescriptor openBelow(int folder, const std::string& relative, int flags, bool rootOnly = false);

// The content of a regular file below `folder`, at most `limit` bytes; none when it cannot be read,
// is no regular file or is larger.
std::optional<std::string> readBelow(int folder, const std::string& relative, std::size_t limit,
                                     bool rootOnly = false);

// Whether the open object belongs to root and nobody else may write it.
bool isRootOnly(int descriptor);

} // namespace codesign
