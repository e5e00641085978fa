#pragma once
#include <filesystem>
#include <functional>
#include <memory>

namespace quillora {

// Tells when a file may have changed, so that its reader need not poll: written, replaced by a
// rename (as package managers install), removed or made again. Stops when destroyed.
class FileWatch {
public:
    virtual ~FileWatch() = default;
};

// Calls `changed` on the main thread, possibly several times for one change. None where the system
// cannot watch the file without polling (no inotify): the caller then polls on its own, slowly.
std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& file, std::function<void()> changed);

} // namespace quillora
