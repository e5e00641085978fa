/*
 * Walks a relative path with one `openat` per piece, each starting from the descriptor opened
 * before it, and reads regular files found that way up to a size limit. `readBelow` relies on
 * `openBelow` for the lookup and then checks type and size on the open descriptor, not on a path.
 */
#include "FilesBelow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include "platform/PathPieces.h"

namespace codesign {

using quillora::FileDescriptor;

bool isRootOnly(int descriptor) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return false;
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FileDescriptor openBelow(int folder, const std::string& relative, int flags, bool rootOnly) {
    auto pieces = quillora::paths::piecesOf(relative);
    if (pieces.empty()) return FileDescriptor();
    FileDescriptor current;
    int at = folder;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& name = pieces[i];
        if (name == "." || name == "..") return FileDescriptor();
        bool last = i + 1 == pieces.size();
        // With `O_PATH | O_NOFOLLOW` alone, a symlink would be opened as itself; `O_DIRECTORY`
        // makes that fail. `O_PATH` also means a folder on the way needs search permission but not
        // read permission.
        int pieceFlags = last ? flags : O_PATH | O_DIRECTORY;
        FileDescriptor next(::openat(at, name.c_str(), pieceFlags | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() || (rootOnly && !isRootOnly(next.get()))) return FileDescriptor();
        // `at` only borrows the number that `current` owns, so it must be set again after each
        // move. The caller's `folder` is never owned here and stays open.
        current = std::move(next);
        at = current.get();
    }
    return current;
}

std::optional<std::string> readBelow(int folder, const std::string& relative, std::size_t limit, bool rootOnly) {
    // Non-blocking, so that a fifo put in a file's place cannot stall the reader.
    FileDescriptor file = openBelow(folder, relative, O_RDONLY | O_NONBLOCK, rootOnly);
    struct stat status;
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (static_cast<std::size_t>(status.st_size) > limit) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        // The size from `fstat` can be outdated if the file grows while it is read, so the limit
        // is checked again after each block.
        if (bytes.size() > limit) return std::nullopt;
    }
    return bytes;
}

} // namespace codesign
