#include "MappedLibraries.h"
#include <filesystem>
#include <fstream>

namespace quillora::test {

std::set<std::string> mappedLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) libraries.insert(line.substr(slash));
    }
    return libraries;
}

bool libraryMapped(std::string_view name) {
    for (const auto& library : mappedLibraries())
        if (std::filesystem::path(library).filename().string().starts_with(name)) return true;
    return false;
}

} // namespace quillora::test
