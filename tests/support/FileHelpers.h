#pragma once
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::test {

// Writes `bytes` to `file` with `mode`, making its folders; a failed write throws.
void writeFile(const std::filesystem::path& file, const std::string& bytes, mode_t mode = 0644);
// The bytes of `file`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// The lines of `file` without their line ends; none when it cannot be read.
std::vector<std::string> readLines(const std::filesystem::path& file);

} // namespace quillora::test
