#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Reading the desktop's key files (desktop entries, file-manager actions) by the desktop's own rules.
namespace quillora::keyFile {

// The string value of `key` in `group`, unescaped; none when the file does not load as a key file
// or lacks the group or key.
std::optional<std::string> string(const std::filesystem::path& file, const std::string& group,
                                  const std::string& key);
// The boolean value of `key` in `group`; none when missing or not a boolean.
std::optional<bool> boolean(const std::filesystem::path& file, const std::string& group, const std::string& key);

} // namespace quillora::keyFile
