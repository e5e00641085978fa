#include "support/RunningScripts.h"
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quillora::test {

namespace {

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pid_t parentOf(pid_t pid) {
    std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

} // namespace

std::vector<std::pair<pid_t, std::vector<std::string>>> scriptsRunning(const std::filesystem::path& script) {
    std::vector<std::pair<pid_t, std::vector<std::string>>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string raw = contentsOf(entry.path() / "cmdline");
        std::vector<std::string> arguments;
        for (size_t start = 0; start < raw.size();) {
            size_t end = raw.find('\0', start);
            arguments.push_back(raw.substr(start, end - start));
            start = end + 1;
        }
        if (arguments.size() > 1 && arguments[1] == script.string()) found.emplace_back(std::stoi(name), arguments);
    }
    std::erase_if(found, [&](const auto& process) {
        pid_t parent = parentOf(process.first);
        return std::any_of(found.begin(), found.end(), [&](const auto& other) { return other.first == parent; });
    });
    return found;
}

} // namespace quillora::test
