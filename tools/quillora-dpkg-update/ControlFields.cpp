#include "ControlFields.h"

#include <sstream>

namespace dpkgupdate {

std::string controlField(const std::string& control, const std::string& name) {
    std::istringstream lines(control);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    return "";
}

std::optional<std::string> owningPackage(const std::string& searchOutput) {
    std::string owner = searchOutput.substr(0, searchOutput.find(':'));
    if (owner.empty() || owner.find_first_of(", \n") != std::string::npos) return std::nullopt;
    return owner;
}

} // namespace dpkgupdate
