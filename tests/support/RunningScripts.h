#pragma once
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quillora::test {

// The argument lists of running scripts whose second argument is `script`. The shell's children
// carry its arguments between fork and exec (the script's `sleep`), so only the topmost count.
std::vector<std::pair<pid_t, std::vector<std::string>>> scriptsRunning(const std::filesystem::path& script);

} // namespace quillora::test
