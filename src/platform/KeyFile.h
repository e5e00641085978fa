#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include "platform/Files.h"

// Reading the desktop's key files (desktop entries, file-manager actions) by the desktop's own rules.
namespace quillora::keyFile {

// Key files of the desktop are small; a larger file is no key file of interest and is not read.
inline constexpr std::size_t maxBytes = 1 << 20;

// The string value of `key` in `group`, unescaped; none when the file does not load as a key file
// (no regular file, larger than maxBytes, a refused link) or lacks the group or key.
std::optional<std::string> string(const std::filesystem::path& file, const std::string& group,
                                  const std::string& key, files::Links links = files::Links::follow);
// The boolean value of `key` in `group`; none when missing or not a boolean.
std::optional<bool> boolean(const std::filesystem::path& file, const std::string& group, const std::string& key,
                            files::Links links = files::Links::follow);

} // namespace quillora::keyFile
