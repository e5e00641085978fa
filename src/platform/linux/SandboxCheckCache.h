#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quillora {

// Starting bubblewrap to see whether it works costs a tenth of a second or more at every launch,
// and the answer rarely changes. It is kept in a file, under a key of everything that can change
// it: bubblewrap's path, size, change time and file number; the kernel's release and build; the
// kernel's user-namespace settings; the user; and the namespaces this process runs in (a
// container or chroot has others).

// None when bubblewrap is not there: nothing to remember then.
std::optional<std::string> sandboxCheckKey(const std::filesystem::path& bwrap);

// Only a working sandbox is remembered: a failure is checked again at the next launch, so a
// passing hindrance never leaves web processes unsandboxed for good.
bool sandboxKnownToWork(const std::filesystem::path& cacheFile, const std::string& key);
// Never throws: a cache that cannot be written only costs the next launch the check.
void rememberSandboxWorks(const std::filesystem::path& cacheFile, const std::string& key);

} // namespace quillora
