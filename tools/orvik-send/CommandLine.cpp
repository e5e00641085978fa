#include "CommandLine.h"

namespace orvik {

std::optional<Request> parseCommandLine(const std::vector<std::string>& arguments) {
    Request request;
    std::size_t next = 0;
    if (next < arguments.size() && arguments[next] == "--gui") {
        request.gui = true;
        ++next;
    }
    if (next >= arguments.size()) return std::nullopt;

    const std::string& form = arguments[next++];
    if (form == "--origin") {
        if (next >= arguments.size() || arguments[next].empty() || arguments[next].starts_with("-"))
            return std::nullopt;
        request.origin = arguments[next++];
        // Everything after the origin word is a path, even one that looks like an option.
        request.files.assign(arguments.begin() + static_cast<long>(next), arguments.end());
        if (request.files.empty()) return std::nullopt;
        return request;
    }
    if (form == "--from-print") {
        if (next >= arguments.size() || arguments[next] != "--title") return std::nullopt;
        ++next;
        // Exactly a title and one PDF: the title may be empty, the print system decides it.
        if (arguments.size() - next != 2) return std::nullopt;
        request.title = arguments[next];
        request.files = {arguments[next + 1]};
        if (request.files.front().empty()) return std::nullopt;
        return request;
    }
    return std::nullopt;
}

} // namespace orvik
