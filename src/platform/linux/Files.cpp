#include "platform/Files.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/Cleanup.h"
#include "platform/linux/FileDescriptor.h"

namespace quillora::files {

// Lets a Mode from the shared header go to mkdir and chmod with no conversion.
static_assert(std::is_same_v<Mode, mode_t>);

namespace fs = std::filesystem;

namespace {

// An unset or empty variable gives nullopt too, so callers can chain value_or() with their
// default.
std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative values.
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// The error number is a parameter because building the text could itself change errno.
std::string errorText(const std::string& what, const fs::path& path, int error) {
    return what + " \"" + path.string() + "\": " + std::strerror(error);
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs text: "$HOME/…" or an absolute path, quoted.
std::optional<fs::path> downloadSetting(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    // The last well-formed assignment wins, as if a shell had sourced the file; a malformed line
    // leaves an earlier result in place.
    std::optional<fs::path> found;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        static const std::string key = "XDG_DOWNLOAD_DIR";
        if (line.compare(start, key.size(), key) != 0) continue;
        size_t at = line.find_first_not_of(" \t", start + key.size());
        // The comparison above tests only a prefix, so a longer name such as XDG_DOWNLOAD_DIRS is
        // turned away here.
        if (at == std::string::npos || line[at] != '=') continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line[at] != '"') continue;
        std::string value;
        bool closed = false;
        for (size_t i = at + 1; i < line.size(); ++i) {
            // A backslash makes the next character literal, so \" does not end the value.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        // $HOME must be the whole first component: "$HOME/Files" passes because character 5 is a
        // slash, while "$HOMEWORK" matches neither branch and is ignored.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            // The leading slashes must go: joining home() with the absolute path "/Files" would
            // discard home() and give "/Files".
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            found = rest.empty() ? home() : home() / rest;
        } else if (!value.empty() && value[0] == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

mode_t processUmask() {
    // umask() can only be read by setting it, which races with other threads; the kernel reports it.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "Umask:\t0022" strtoul starts after the colon, skips the tab and reads 0022 as
        // octal.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

} // namespace

// An empty HOME counts as unset; the password database comes next, then "/", so callers get a path
// in every case.
fs::path home() {
    if (const char* value = std::getenv("HOME"); value && *value) return fs::path(value);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return fs::path(entry->pw_dir);
    return fs::path("/");
}

fs::path caches() { return absoluteVariable("XDG_CACHE_HOME").value_or(home() / ".cache"); }

fs::path dataHome() { return absoluteVariable("XDG_DATA_HOME").value_or(home() / ".local" / "share"); }
fs::path configHome() { return absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config"); }

// Keeps the listed order and drops empty and relative entries: "/opt/share::share:/usr/share"
// yields /opt/share and /usr/share. The defaults apply when nothing usable is left.
std::vector<fs::path> dataDirs() {
    std::vector<fs::path> folders;
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(value ? value : "");
    std::string entry;
    while (std::getline(list, entry, ':')) {
        if (!entry.empty() && entry[0] == '/') folders.emplace_back(entry);
    }
    if (folders.empty()) folders = {"/usr/local/share", "/usr/share"};
    return folders;
}

std::optional<fs::path> downloads() {
    fs::path config = absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config");
    if (auto text = read(config / "user-dirs.dirs")) {
        if (auto setting = downloadSetting(*text)) return setting;
    }
    return home() / "Downloads";
}

namespace {

ReadFailure failureOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return ReadFailure::missing;
    case EACCES:
    case EPERM: return ReadFailure::noPermission;
    case ELOOP: return ReadFailure::notAFile;  // a link, where links are refused
    default: return ReadFailure::failed;
    }
}

ReadResult failed(ReadFailure failure) { return {std::nullopt, failure}; }

} // namespace

const char* describe(ReadFailure failure) {
    switch (failure) {
    case ReadFailure::missing: return "missing";
    case ReadFailure::notAFile: return "no regular file";
    case ReadFailure::noPermission: return "no permission";
    case ReadFailure::tooLarge: return "too large";
    case ReadFailure::failed: break;
    }
    return "unreadable";
}

std::optional<std::string> read(const fs::path& file, std::size_t maxBytes, Links links) {
    return readReporting(file, maxBytes, links).content;
}

ReadResult readReporting(const fs::path& file, std::size_t maxBytes, Links links) {
    // Checked before the open as well, so that a device is normally not even opened.
    struct stat info {};
    int found = links == Links::refuse ? lstat(file.c_str(), &info) : stat(file.c_str(), &info);
    if (found != 0) return failed(failureOf(errno));
    if (!S_ISREG(info.st_mode)) return failed(ReadFailure::notAFile);
    // Non-blocking: a FIFO put in the file's place between the two checks cannot hold the open.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    FileDescriptor descriptor(open(file.c_str(), flags));
    if (!descriptor.valid()) return failed(failureOf(errno));
    if (fstat(descriptor.get(), &info) != 0) return failed(ReadFailure::failed);
    if (!S_ISREG(info.st_mode)) return failed(ReadFailure::notAFile);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return failed(ReadFailure::tooLarge);

    std::string content;
    // The size is only a hint (the file may change); a claimed size is never taken on trust.
    constexpr std::uintmax_t reserveLimit = 16 << 20;
    content.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(info.st_size, reserveLimit)));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return failed(ReadFailure::failed);
        if (count == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (static_cast<std::size_t>(count) > maxBytes - content.size()) return failed(ReadFailure::tooLarge);
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return {std::move(content), ReadFailure::failed};
}

// Writes a temporary file and renames it over the target, so readers see either the old content or
// the new. The temporary sits in the same folder because rename cannot cross file systems.
void writeAtomically(const fs::path& file, std::string_view bytes) {
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X's inside pattern, so pattern holds the real name only after this
    // call.
    FileDescriptor descriptor(mkstemp(pattern.data()));
    if (!descriptor.valid()) throw PlatformError(errorText("Cannot create a file beside", file, errno));
    fs::path temporary(pattern);
    // Until the rename succeeds, every way out removes the temporary file.
    ScopeExit removeTemporary([&] { unlink(temporary.c_str()); });

    // Throwing unwinds through removeTemporary, so a step that fails before the rename leaves the
    // old file untouched.
    auto fail = [&](const std::string& what, int error) { throw PlatformError(errorText(what, file, error)); };
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = write(descriptor.get(), data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail("Cannot write", errno);
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers
        // the other 6.
        data += written;
        left -= static_cast<size_t>(written);
    }
    // mkstemp creates the file private; keep the mode of the file it replaces, else the usual one.
    struct stat existing {};
    // Replacing a 0600 file keeps 0600; a new file under umask 022 gets 0644. The mask 07777
    // strips the file type bits from st_mode.
    mode_t mode = stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~processUmask());
    if (fchmod(descriptor.get(), mode) != 0) fail("Cannot set the mode of", errno);
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (fsync(descriptor.get()) != 0) fail("Cannot write", errno);
    // Closed by hand to see the error; release() first, so that the destructor does not close the
    // same number again.
    if (close(descriptor.release()) != 0) fail("Cannot write", errno);
    if (rename(temporary.c_str(), file.c_str()) != 0) fail("Cannot replace", errno);
    removeTemporary.dismiss();
}

// Follows links, so a dangling link counts as missing, as does a path that cannot be examined.
bool exists(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool removeEmptyFile(const fs::path& file) noexcept {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_size == 0 && unlink(file.c_str()) == 0;
}

// O_EXCL makes test and creation one step: of two processes racing for a name, only one gets true.
// The new file is left empty, and an existing link, even a dangling one, gives false.
bool createNew(const fs::path& file) {
    FileDescriptor created(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (created.valid()) return true;
    if (errno == EEXIST) return false;
    throw PlatformError(std::string(std::strerror(errno)) + ": " + file.string());
}

// lstat lets a dangling link be found and removed. A folder goes with its contents, a link without
// its target; a missing path gives false without a log line.
bool removeItem(const fs::path& path) noexcept {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    std::error_code error;
    fs::remove_all(path, error);
    if (!error) return true;
    log::warning("files", "cannot remove ", path.string(), ": ", error.message());
    return false;
}

bool isWritable(const fs::path& path) { return access(path.c_str(), W_OK) == 0; }

// Walks from the path up to the root; each step must be owned by root, be no link and be closed to
// writing by group and others. The sticky exception covers parents only: a root-owned 0644 file in
// a root-owned 1777 /tmp passes, but /tmp itself as the target fails.
bool onlyRootCanChange(const fs::path& path) {
    if (!path.is_absolute()) return false;
    fs::path current = path.lexically_normal();
    // Normalising "/usr/lib/" keeps the trailing slash, which would make lstat follow a link
    // there; the parent path is "/usr/lib". The root itself has no relative part and is left
    // alone.
    if (current.has_relative_path() && !current.has_filename()) current = current.parent_path();
    bool target = true;
    while (true) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || info.st_uid != 0 || S_ISLNK(info.st_mode)) return false;
        bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Above the target, a sticky root folder keeps others from renaming root's entries.
        if (othersWrite && (target || !S_ISDIR(info.st_mode) || !(info.st_mode & S_ISVTX))) return false;
        if (current == current.root_path()) return true;
        current = current.parent_path();
        target = false;
    }
}

std::optional<Ownership> ownership(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Ownership{info.st_uid, static_cast<Mode>(info.st_mode & 07777), S_ISLNK(info.st_mode)};
}

// Creates each missing folder from the top down. Folders that already exist keep their mode;
// `mode` applies only to those made here.
void createFolders(const fs::path& folder, std::optional<Mode> mode) {
    fs::path current;
    for (const fs::path& piece : folder) {
        current /= piece;
        struct stat info {};
        if (stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) throw PlatformError(errorText("Not a folder:", current, ENOTDIR));
            continue;
        }
        if (mkdir(current.c_str(), mode.value_or(0777)) != 0) {
            // Another process may create the folder between the stat and the mkdir; that counts as
            // success, and its mode is left alone.
            if (errno == EEXIST && stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            throw PlatformError(errorText("Cannot create the folder", current, errno));
        }
        // mkdir applies the umask; the caller asked for this exact mode.
        if (mode && chmod(current.c_str(), *mode) != 0)
            throw PlatformError(errorText("Cannot set the mode of", current, errno));
    }
}

} // namespace quillora::files
