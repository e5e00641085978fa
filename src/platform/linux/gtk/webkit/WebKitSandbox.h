#pragma once
#include <filesystem>
#include <future>
#include <optional>

namespace quillora {

// Whether bubblewrap can set up a sandbox here. Inside some containers and chroots it cannot
// (it fails to remount /), and a web process that cannot start its sandbox aborts the whole
// application; there the web processes run unsandboxed instead.
bool bubblewrapWorks(const std::filesystem::path& bwrap = "/usr/bin/bwrap");

// The same check started on a thread of its own: starting bubblewrap takes a tenth of a second or
// more, which would otherwise delay the first window. `works` waits for the answer. With a cache
// file, a sandbox found working before under the same conditions is not checked again.
class SandboxCheck {
public:
    explicit SandboxCheck(std::filesystem::path bwrap = "/usr/bin/bwrap",
                          std::optional<std::filesystem::path> cacheFile = std::nullopt);
    SandboxCheck(const SandboxCheck&) = delete;
    SandboxCheck& operator=(const SandboxCheck&) = delete;

    bool works();

private:
    std::filesystem::path bwrap_;
    std::future<bool> pending_;
    std::optional<bool> answer_;
};

} // namespace quillora
