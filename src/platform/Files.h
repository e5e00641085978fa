#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::files {

// Permission bits as chmod takes them (the same type as the system's mode_t).
using Mode = std::uint32_t;

std::filesystem::path home();                    // $HOME
std::filesystem::path caches();                  // $XDG_CACHE_HOME or ~/.cache
std::optional<std::filesystem::path> downloads();// XDG download folder (user-dirs.dirs), else ~/Downloads
std::filesystem::path dataHome();                // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path configHome();              // $XDG_CONFIG_HOME or ~/.config
// $XDG_DATA_DIRS (absolute entries only) or /usr/local/share and /usr/share: the system's data.
std::vector<std::filesystem::path> dataDirs();

// Whether a read goes through a symlink at the path itself (links in the folders above always are
// followed). An item the program owns is never a link, so one there is refused.
enum class Links { follow, refuse };

// Whole file; none when it cannot be read (missing, no permission), is no regular file (a folder,
// FIFO, socket or device, which could block or never end) or holds more than `maxBytes`, which is
// then never read into memory. Never waits for a writer.
std::optional<std::string> read(const std::filesystem::path& file,
                                std::size_t maxBytes = std::numeric_limits<std::size_t>::max(),
                                Links links = Links::follow);
// Why a read gave nothing.
enum class ReadFailure { missing, notAFile, noPermission, tooLarge, failed };
// Words for a log line: "missing", "no regular file", "no permission", "too large", "unreadable".
const char* describe(ReadFailure failure);
// As read, saying why when it gives nothing (`failure` means nothing when there is content).
struct ReadResult {
    std::optional<std::string> content;
    ReadFailure failure = ReadFailure::failed;
};
ReadResult readReporting(const std::filesystem::path& file,
                         std::size_t maxBytes = std::numeric_limits<std::size_t>::max(),
                         Links links = Links::follow);
// Temporary file in the same folder, then rename. Throws PlatformError.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes);
// Anything at the path, following symlinks (a dangling link does not exist).
bool exists(const std::filesystem::path& path);
// Creates an empty file (mode 0666 less the umask) only where nothing is, not even a dangling symlink;
// false when something is already there. Throws PlatformError on any other failure.
bool createNew(const std::filesystem::path& file);
// Removes a file or a folder with its contents; false on failure. Never throws.
bool removeItem(const std::filesystem::path& path) noexcept;
// Removes the path itself (a link is not followed) when it is a regular file of no bytes; false when
// it is anything else or cannot be removed.
bool removeEmptyFile(const std::filesystem::path& file) noexcept;
// access(W_OK) for the current user.
bool isWritable(const std::filesystem::path& path);
// Whether only root can change what the absolute `path` names: it is no symlink, and it and every
// folder above it belong to root and nobody else may write them (a root folder with the sticky bit
// counts, since others cannot rename root's entries in it).
bool onlyRootCanChange(const std::filesystem::path& path);
// Owner and mode of what the path names itself (a symlink is not followed); none when nothing is there.
struct Ownership {
    std::uint32_t owner;
    Mode mode;
    bool symlink;
};
std::optional<Ownership> ownership(const std::filesystem::path& path);
// Creates the folder and missing parents; new folders get `mode` when given. Throws PlatformError.
void createFolders(const std::filesystem::path& folder, std::optional<Mode> mode = std::nullopt);

} // namespace quillora::files
