#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::test {

// Things that can lie where a program expects one of its small files, each of which can stop or
// swamp a reader that opens and reads blindly: a FIFO (the open waits for a writer), a link to
// /dev/zero (no end), a socket (no open at all), a huge sparse file, a file no one may read.
struct OddFile {
    const char* name;
    void (*make)(const std::filesystem::path& path);  // the path's folder exists
};
const std::vector<OddFile>& oddFiles();

// The kind, identity, size and link target of what is at the path, found without opening it: equal
// before and after means untouched.
std::string describe(const std::filesystem::path& path);

} // namespace quillora::test
