#include "MappedLibraries.h"
#include <fstream>
#include <string>

namespace quillora::test {

bool libraryMapped(std::string_view name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        auto slash = line.rfind('/');
        if (slash != std::string::npos && std::string_view(line).substr(slash + 1).starts_with(name)) return true;
    }
    return false;
}

} // namespace quillora::test
