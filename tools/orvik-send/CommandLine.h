#pragma once
#include <optional>
#include <string>
#include <vector>

namespace orvik {

// What a call asks for. The application and its installed scripts use three forms:
//   --gui --origin WORD PATH...             (open-with, drop, file-manager action)
//   --gui --from-print --title TITLE PDF    (print service)
// "--gui" may be left out, which shows nothing.
struct Request {
    bool gui = false;
    std::string origin;                 // empty for a print
    std::optional<std::string> title;   // only for a print
    std::vector<std::string> files;
};

// None when the arguments (without argv[0]) follow none of the forms.
std::optional<Request> parseCommandLine(const std::vector<std::string>& arguments);

} // namespace orvik
