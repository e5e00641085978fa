#pragma once
#include <filesystem>

namespace quillora {

// Whether bubblewrap can set up a sandbox here. Inside some containers and chroots it cannot
// (it fails to remount /), and a web process that cannot start its sandbox aborts the whole
// application; there the web processes run unsandboxed instead.
bool bubblewrapWorks(const std::filesystem::path& bwrap = "/usr/bin/bwrap");

} // namespace quillora
