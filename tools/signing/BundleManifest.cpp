#include "BundleManifest.h"
#include "Ed25519.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/PathPieces.h"
#include "platform/Sha256.h"
#include "platform/linux/FileDescriptor.h"

namespace codesign {

namespace {

using quillora::FileDescriptor;
using Dir = quillora::Owned<DIR, ::closedir>;

[[noreturn]] void problem(const std::string& what) {
    throw BundleProblem(what);
}

// Bytes that could break a line or hide in print are written as %XX, so every path reads one way.
std::string escaped(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // A space is escaped because it separates the fields of a line, and "%" because it starts
        // an escape: "a b%" becomes "a%20b%25".
        if (c <= 0x20 || c >= 0x7f || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string octal(mode_t mode) {
    // The mask leaves at most four octal digits, so the text always fits. Set-id and sticky bits
    // are kept, so that a change to them changes the manifest: 0755 gives "0755", 04755 gives
    // "4755".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string fileDigest(int folder, const std::string& name, const std::string& path) {
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) problem("cannot read " + path + ": " + std::strerror(errno));
    quillora::Sha256 digest;
    // One buffer for every file of the thread: filling a fresh one costs more than hashing a small file.
    thread_local std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem("cannot read " + path + ": " + std::strerror(errno));
        if (got == 0) break;
        digest.update(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    return digest.hex();
}

std::string linkTarget(int folder, const std::string& name, const std::string& path) {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t size = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    // A filled buffer may hold a shortened target, which must not enter the manifest as if it were
    // complete.
    if (size < 0 || static_cast<size_t>(size) >= buffer.size()) problem("cannot read the symlink " + path);
    return std::string(buffer.data(), static_cast<size_t>(size));
}

// Lists the folder through a copy of its descriptor, which the listing owns and closes.
Dir listing(int folder, const std::filesystem::path& diskPath) {
    FileDescriptor copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    Dir dir(copy.valid() ? ::fdopendir(copy.get()) : nullptr);
    if (!dir) problem("cannot list " + diskPath.string());
    // Released only after fdopendir has succeeded; on failure `copy` still has to close the
    // descriptor.
    copy.release();
    return dir;
}

struct Walk {
    // The bundle's own folder, not Contents: symlinks are resolved from here.
    int bundle;
    // Sorted by the unescaped path. As "-" comes before "/", "a-b" stands between the folder "a"
    // and its entry "a/c".
    std::map<std::string, std::string> lines;   // path -> line; std::map keeps byte order
};

// Whether the symlink at `path` (below Contents) ends at something inside the bundle; the kernel
// resolves it and refuses any step, also of a chain of links, that leaves the bundle's folder.
bool resolvesInside(int bundle, const std::string& path) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    std::string below = "Contents/" + path;
    // A ".." step fails with EAGAIN whenever any rename on the system raced the lookup (the kernel
    // cannot then prove it stayed beneath); that says nothing about this link, so look again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        FileDescriptor end(static_cast<int>(::syscall(SYS_openat2, bundle, below.c_str(), &how, sizeof how)));
        if (end.valid()) return true;
        if (errno != EAGAIN) return false;
    }
    return false;
}

struct FileEntry {
    std::string name;
    std::string path;
    mode_t mode;
};

// The digests of a folder's files, on a few threads when it holds many: a bundle of small
// resources costs a system call or three per file, which one thread would wait for in turn.
std::vector<std::string> digestsOf(int folder, const std::vector<FileEntry>& entries) {
    std::vector<std::string> digests(entries.size());
    constexpr size_t perThread = 32;
    size_t threads = std::min<size_t>({entries.size() / perThread, std::max(1u, std::thread::hardware_concurrency()), 4});
    if (threads <= 1) {
        for (size_t i = 0; i < entries.size(); ++i) digests[i] = fileDigest(folder, entries[i].name, entries[i].path);
        return digests;
    }
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> failures(threads);
    auto work = [&](size_t slot) {
        try {
            for (size_t i; (i = next++) < entries.size();) digests[i] = fileDigest(folder, entries[i].name, entries[i].path);
        } catch (...) {
            failures[slot] = std::current_exception();
            next = entries.size();
        }
    };
    std::vector<std::thread> helpers;
    for (size_t slot = 1; slot < threads; ++slot) helpers.emplace_back(work, slot);
    work(0);
    for (auto& helper : helpers) helper.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return digests;
}

void walkFolder(Walk& walk, int folder, const std::filesystem::path& diskPath, const std::string& relative) {
    std::vector<FileEntry> files;
    Dir dir = listing(folder, diskPath);
    while (dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (relative.empty() && name == signatureFolder) continue;
        std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status;
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            problem("cannot read " + path + ": " + std::strerror(errno));
        mode_t type = status.st_mode & S_IFMT;
        if (type == S_IFDIR) {
            walk.lines[path] = "dir " + octal(status.st_mode) + " - " + escaped(path);
            FileDescriptor child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0) problem("cannot open " + path + ": " + std::strerror(errno));
            walkFolder(walk, child.get(), diskPath / name, path);
        } else if (type == S_IFREG) {
            files.push_back({name, path, status.st_mode});
        } else if (type == S_IFLNK) {
            std::string target = linkTarget(folder, name, path);
            // On names alone, a target must neither be absolute nor climb above Contents.
            if (!quillora::paths::followed(quillora::paths::piecesOf(relative), target))
                problem("symlink leads out of the bundle: " + path);
            if (!resolvesInside(walk.bundle, path)) problem("symlink does not resolve inside the bundle: " + path);
            walk.lines[path] = "link - " + escaped(target) + " " + escaped(path);
        } else {
            problem("not a regular file, folder or symlink: " + path);
        }
    }
    std::vector<std::string> digests = digestsOf(folder, files);
    for (size_t i = 0; i < files.size(); ++i)
        walk.lines[files[i].path] = "file " + octal(files[i].mode) + " " + digests[i] + " " + escaped(files[i].path);
}

} // namespace

std::string manifestOf(const std::filesystem::path& bundle) {
    // Refuses a symlink in place of the bundle; everything after this goes through the descriptor
    // and no longer through the path.
    FileDescriptor root(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) problem("not a bundle folder: " + bundle.string());
    return manifestOf(root.get());
}

std::string manifestOf(int root) {
    // Only a label for error messages, as a descriptor carries no path.
    const std::filesystem::path bundle = "the bundle";
    // Only Contents may lie in the bundle folder, and it must be a real folder.
    Dir top = listing(root, bundle);
    while (dirent* item = ::readdir(top.get())) {
        std::string name = item->d_name;
        if (name != "." && name != ".." && name != "Contents") problem("outside Contents: " + name);
    }
    FileDescriptor contents(::openat(root, "Contents", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (contents.get() < 0) problem("Contents is missing or no folder");

    Walk walk{root, {}};
    walkFolder(walk, contents.get(), bundle / "Contents", "");

    // Changing this heading or the layout of a line gives another text for an unchanged bundle, so
    // a signature made over the earlier text no longer fits.
    std::string text = "quillora-codesign manifest 1\n";
    for (const auto& [path, line] : walk.lines) text += line + "\n";
    return text;
}

} // namespace codesign
