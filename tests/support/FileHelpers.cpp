/*
 * Whole-file helpers for tests: writing reports failure by throwing, while reading turns an
 * unreadable file into an empty result.
 */
#include "support/FileHelpers.h"
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillora::test {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const std::string& bytes, mode_t mode) {
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    // Comes after the writing, so that a new file can be given a read-only mode such as 0444 and
    // still be filled.
    fs::permissions(file, static_cast<fs::perms>(mode));
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    // A last line without a line end counts too: "a\nb" gives two lines, "a\n" gives one.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace quillora::test
