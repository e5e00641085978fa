#include "TreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ReadAsUser.h"
#include "Refusal.h"
#include "platform/Cleanup.h"
#include "platform/linux/FileDescriptor.h"

namespace helper {

namespace {

using quillora::FileDescriptor;

struct Budget {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

// Reads errno, so it must come directly after the call that failed.
[[noreturn]] void writeFailed(const std::string& path) {
    if (errno == ENOSPC || errno == EDQUOT) throw Refusal("no space left to copy " + path);
    throw Refusal("cannot write " + path + ": " + std::strerror(errno));
}

// Permissions a root-owned bundle may carry: no set-id or sticky bit, nobody but root writes.
mode_t kept(mode_t mode) { return mode & 0755; }

std::vector<std::string> namesIn(int folder, const std::string& path) {
    FileDescriptor copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    quillora::Owned<DIR, ::closedir> listing(copy.valid() ? ::fdopendir(copy.get()) : nullptr);
    if (!listing) throw Refusal("cannot list " + path);
    // The listing now owns the duplicate and closes it; without the release it would be closed
    // twice.
    copy.release();
    std::vector<std::string> names;
    while (dirent* item = ::readdir(listing.get())) {
        std::string name = item->d_name;
        // Following "." or ".." would copy the folder into itself or climb out of it.
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// Runs as root although `source` belongs to the user's tree: the rights were checked when it was
// opened, and reading from an open file does not check them again.
void copyFile(int source, int to, const std::string& name, mode_t mode, const std::string& path, Budget& budget) {
    // O_EXCL refuses any name that already exists, a symlink included, and 0600 keeps the file
    // private until it is complete.
    FileDescriptor target(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid()) writeFailed(path);
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Refusal("cannot read " + path);
        if (got == 0) break;
        // Counts the bytes really read and not the size from fstat, so a file that grows during
        // the copy still meets the limit.
        budget.bytes += static_cast<std::uint64_t>(got);
        if (budget.bytes > maxCopyBytes) throw Refusal("the staged bundle is too large");
        // write may take less than it is offered: of 1000 bytes with 600 written, the next round
        // starts 600 further on and offers the remaining 400.
        for (const char* data = buffer.data(); got > 0;) {
            ssize_t written = ::write(target.get(), data, static_cast<size_t>(got));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) writeFailed(path);
            data += written;
            got -= written;
        }
    }
    // The final mode comes last: 04775 becomes 0755 and 0664 becomes 0644.
    if (::fchmod(target.get(), kept(mode)) != 0 || ::fsync(target.get()) != 0) writeFailed(path);
}

void copyFolder(int from, int to, const Reader& reader, const std::string& path, int depth, Budget& budget) {
    if (depth > maxCopyDepth) throw Refusal("the staged bundle nests too deep");
    std::vector<std::string> names;
    {
        rootside::ReadAsUser asUser(reader);
        names = namesIn(from, path);
    }
    for (const std::string& name : names) {
        if (++budget.entries > maxCopyEntries) throw Refusal("the staged bundle holds too many entries");
        const std::string entryPath = path + "/" + name;
        struct stat status;
        FileDescriptor source;
        std::string target;
        {
            rootside::ReadAsUser asUser(reader);
            if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                throw Refusal("cannot read " + entryPath);
            if (S_ISDIR(status.st_mode)) {
                source.reset(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            } else if (S_ISREG(status.st_mode)) {
                // Non-blocking: a fifo swapped in after the look above must not stall root.
                source.reset(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            } else if (S_ISLNK(status.st_mode)) {
                std::vector<char> buffer(PATH_MAX + 1);
                ssize_t size = ::readlinkat(from, name.c_str(), buffer.data(), buffer.size());
                if (size < 0 || static_cast<size_t>(size) >= buffer.size()) throw Refusal("cannot read " + entryPath);
                target.assign(buffer.data(), static_cast<size_t>(size));
            } else {
                throw Refusal("not a file, folder or symlink: " + entryPath);
            }
            // What was opened must still be what was looked at, or the tree changed under the copy.
            struct stat opened;
            if (!S_ISLNK(status.st_mode) &&
                (!source.valid() || ::fstat(source.get(), &opened) != 0 ||
                 (opened.st_mode & S_IFMT) != (status.st_mode & S_IFMT)))
                throw Refusal("the staged bundle changed while it was copied: " + entryPath);
            if (source.valid()) status = opened;
        }
        if (S_ISLNK(status.st_mode)) {
            if (::symlinkat(target.c_str(), to, name.c_str()) != 0) writeFailed(entryPath);
        } else if (S_ISREG(status.st_mode)) {
            copyFile(source.get(), to, name, status.st_mode, entryPath, budget);
        } else {
            if (::mkdirat(to, name.c_str(), 0700) != 0) writeFailed(entryPath);
            FileDescriptor child(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) writeFailed(entryPath);
            copyFolder(source.get(), child.get(), reader, entryPath, depth + 1, budget);
            if (::fchmod(child.get(), kept(status.st_mode)) != 0) writeFailed(entryPath);
        }
    }
}

} // namespace

// Starts with an empty path, so messages name entries like "/Contents/Info.plist". The mode of
// `to` itself is left to the caller.
void copyTree(int from, int to, const Reader& reader) {
    Budget budget;
    copyFolder(from, to, reader, "", 0, budget);
}

} // namespace helper
