#pragma once
#include <filesystem>
#include <string>

namespace release {

// Writes `zip` holding the folder `bundle` under the top-level name `topName`, with modes and
// symlinks kept. Entries are written in sorted order, folders before what they hold.
void zipBundle(const std::filesystem::path& bundle, const std::string& topName, const std::filesystem::path& zip);

} // namespace release
