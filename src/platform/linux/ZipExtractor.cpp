#include "platform/ZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/PathPieces.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/ZipLibrary.h"

namespace quillora {

namespace {

using paths::Pieces;
[[noreturn]] void fail(const std::string& what) {
    throw ZipExtractor::Failure(std::string(ZipExtractor::name) + ": " + what);
}

// libzip's calls; `extract` has loaded the library before anything here runs.
const ZipLibrary& libzip() { return *ZipLibrary::get(); }

void discardArchive(zip_t* archive) { libzip().discard(archive); }
void closeEntry(zip_file_t* entry) { libzip().fclose(entry); }
using Archive = Owned<zip_t, discardArchive>;
using Entry = Owned<zip_file_t, closeEntry>;

// A full disk or an exhausted quota leaves as NoSpace, any other errno as a plain Failure, so a
// caller can tell them apart.
[[noreturn]] void failWithErrno(const std::string& what) {
    if (errno == ENOSPC || errno == EDQUOT)
        throw ZipExtractor::NoSpace(std::string(ZipExtractor::name) + ": " + what + ": " + std::strerror(errno));
    fail(what + ": " + std::strerror(errno));
}

// The name may only name a place below the destination, and only one way.
Pieces checkedName(const std::string& name) {
    if (name.empty() || paths::leavesFolder(name)) throw ZipExtractor::UnsafeEntry(name);
    // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative
    // and count as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') throw ZipExtractor::UnsafeEntry(name);
    Pieces pieces = paths::piecesOf(name);
    // Callers take back() and end() - 1 of the result, so it must hold at least one piece.
    if (pieces.empty()) throw ZipExtractor::UnsafeEntry(name);
    for (const auto& piece : pieces)
        if (piece == ".") throw ZipExtractor::UnsafeEntry(name);
    return pieces;
}

// Where a link target leads on names alone, from the link's folder; none when it climbs out of
// the destination, is absolute, or holds a backslash.
std::optional<Pieces> lexicalTarget(const Pieces& link, const std::string& target) {
    if (target.find('\\') != std::string::npos) return std::nullopt;
    return paths::followed(Pieces(link.begin(), link.end() - 1), target);
}

// The bundle folder itself does not count: for the bundle "App", App/x passes, while App alone and
// Other/x do not.
bool isStrictlyBelow(const Pieces& place, const std::string& bundleName) {
    return place.size() >= 2 && place.front() == bundleName;
}

// Opens (creating where missing) the folders `pieces[0..count)` below `root`, never through a
// symlink, each created folder with mode 0755 whatever the umask.
FileDescriptor openFolders(int root, const Pieces& pieces, size_t count) {
    // Working on a duplicate leaves the caller's root open while the loop replaces `folder` level
    // by level; with a count of 0 the duplicate itself is returned.
    FileDescriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid()) failWithErrno("dup");
    for (size_t i = 0; i < count; ++i) {
        const char* piece = pieces[i].c_str();
        bool created = ::mkdirat(folder.get(), piece, 0755) == 0;
        if (!created && errno != EEXIST) failWithErrno("mkdir " + paths::joined(pieces));
        // EEXIST above may also mean a file or a symlink of that name; O_DIRECTORY and O_NOFOLLOW
        // make the open fail for those.
        FileDescriptor next(::openat(folder.get(), piece, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) failWithErrno("open folder " + paths::joined(pieces));
        if (created && ::fchmod(next.get(), 0755) != 0) failWithErrno("chmod " + paths::joined(pieces));
        folder = std::move(next);
    }
    return folder;
}

// The folder of the previous file, kept open: files of one folder mostly follow each other, and
// walking down from the root again costs two calls per level for every file.
class FolderCache {
public:
    explicit FolderCache(int root) : root_(root) {}

    // The descriptor stays the cache's own and holds until a call with another parent: a/b/x and
    // a/b/y share one, a/c/z walks down from the root again.
    int folderOf(const Pieces& pieces) {
        Pieces parent(pieces.begin(), pieces.end() - 1);
        // A first file at the top level has an empty parent, equal to the initial pieces_, so only
        // the validity test gets the folder opened.
        if (!folder_.valid() || parent != pieces_) {
            folder_ = openFolders(root_, pieces, parent.size());
            pieces_ = std::move(parent);
        }
        return folder_.get();
    }

private:
    int root_;
    Pieces pieces_;
    FileDescriptor folder_;
};

// Reads the entry to its end: libzip checks the CRC only once the end is reached.
template <typename Sink>
void readEntry(zip_t* archive, zip_int64_t index, const std::string& name, zip_uint64_t size, const std::stop_token& stop,
               std::vector<char>& buffer, Sink sink) {
    Entry entry(libzip().fopenIndex(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) fail("cannot open " + name + ": " + libzip().strerror(archive));
    zip_uint64_t total = 0;
    while (true) {
        if (stop.stop_requested()) fail("stopped");
        zip_int64_t got = libzip().fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) fail("cannot read " + name + ": " + libzip().fileStrerror(entry.get()));
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        if (total > size) fail("more data than announced in " + name);
        sink(buffer.data(), static_cast<size_t>(got));
    }
    if (total != size) fail("less data than announced in " + name);
    if (libzip().fclose(entry.release()) != 0) fail("cannot finish " + name);
}

void writeAll(int fd, const char* data, size_t size, const std::string& name) {
    // write() may take only part of the data, so the loop goes on from where it stopped.
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            failWithErrno("write " + name);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// A symlink held back until the pass over the entries is done; `target` is the text from the
// archive, unchanged.
struct Link {
    std::string name;
    Pieces pieces;
    std::string target;
};

// Empty when the path cannot be resolved, as with a dangling link; extract treats that as a
// refusal.
std::string realPath(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return {};
    return resolved;
}

} // namespace

void ZipExtractor::extract(const std::filesystem::path& zip, const std::filesystem::path& destination,
                           const std::string& bundleName, std::stop_token stop) {
    const char* missing = "";
    if (!ZipLibrary::get(&missing)) fail(missing);
    int openError = 0;
    Archive archive(libzip().open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        zip_error_t error;
        libzip().errorInitWithCode(&error, openError);
        std::string text = libzip().errorStrerror(&error);
        libzip().errorFini(&error);
        fail("cannot open the archive: " + text);
    }
    FileDescriptor root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) failWithErrno("open " + destination.string());

    zip_int64_t count = libzip().getNumEntries(archive.get(), 0);
    if (count < 0) fail("cannot count the entries");

    // Every name is checked before anything is written: an unsafe one late in the archive must not
    // find the entries before it already unpacked.
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* rawName = libzip().getName(archive.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
        if (!rawName) fail("cannot read an entry name");
        checkedName(rawName);
    }

    std::set<std::string> seen;
    std::vector<Link> links;
    std::uint64_t unpacked = 0;
    std::vector<char> buffer(1 << 20);
    FolderCache folders(root.get());

    for (zip_int64_t index = 0; index < count; ++index) {
        const char* rawName = libzip().getName(archive.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
        if (!rawName) fail("cannot read an entry name");
        std::string name = rawName;
        Pieces pieces = checkedName(name);
        std::string key = paths::joined(pieces);
        if (!seen.insert(key).second) throw UnsafeEntry(name);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (libzip().fileGetExternalAttributes(archive.get(), static_cast<zip_uint64_t>(index), 0, &system,
                                             &attributes) != 0)
            fail("cannot read the attributes of " + name);
        mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        mode_t type = mode & S_IFMT;
        bool namedFolder = name.back() == '/';

        if (namedFolder) {
            if (type != 0 && type != S_IFDIR) throw UnsafeEntry(name);
            openFolders(root.get(), pieces, pieces.size());
            continue;
        }
        if (type == S_IFDIR) {
            openFolders(root.get(), pieces, pieces.size());
            continue;
        }
        if (type != 0 && type != S_IFREG && type != S_IFLNK) throw UnsafeEntry(name);

        zip_stat_t stat;
        libzip().statInit(&stat);
        if (libzip().statIndex(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE))
            fail("cannot read the size of " + name);
        unpacked += stat.size;
        if (unpacked > maxUnpackedBytes) fail("the archive unpacks to more than the limit");

        if (type == S_IFLNK) {
            if (stat.size > PATH_MAX) throw UnsafeEntry(name);
            std::string target;
            readEntry(archive.get(), index, name, stat.size, stop, buffer,
                      [&](const char* data, size_t size) { target.append(data, size); });
            if (target.find('\0') != std::string::npos) throw UnsafeEntry(name);
            auto place = lexicalTarget(pieces, target);
            if (!place || !isStrictlyBelow(*place, bundleName)) throw UnsafeEntry(name);
            links.push_back({name, pieces, target});
            continue;
        }

        mode_t fileMode = (mode & 0111) ? 0755 : 0644;
        FileDescriptor file(::openat(folders.folderOf(pieces), pieces.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         fileMode));
        if (!file.valid()) failWithErrno("create " + name);
        // The umask must not change the mode, and nothing beyond 0755 may come from the archive.
        if (::fchmod(file.get(), fileMode) != 0) failWithErrno("chmod " + name);
        readEntry(archive.get(), index, name, stat.size, stop, buffer,
                  [&](const char* data, size_t size) { writeAll(file.get(), data, size, name); });
    }

    // Nothing may be unpacked through a symlink: an entry below one is refused.
    for (const auto& link : links) {
        std::string prefix = paths::joined(link.pieces) + "/";
        for (const auto& other : seen)
            if (other.starts_with(prefix)) throw UnsafeEntry(link.name);
    }
    for (const auto& link : links) {
        FileDescriptor folder = openFolders(root.get(), link.pieces, link.pieces.size() - 1);
        if (::symlinkat(link.target.c_str(), folder.get(), link.pieces.back().c_str()) != 0)
            failWithErrno("symlink " + link.name);
    }

    // Names alone miss chains (a link through another link): resolve each on disk as well.
    std::string bundle = realPath(destination / bundleName);
    for (const auto& link : links) {
        std::string resolved = realPath(destination / paths::joined(link.pieces));
        if (bundle.empty() || resolved.empty() || !resolved.starts_with(bundle + "/")) throw UnsafeEntry(link.name);
    }
}

} // namespace quillora
