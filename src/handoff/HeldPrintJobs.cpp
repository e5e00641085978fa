#include "handoff/HeldPrintJobs.h"
#include <sstream>

namespace quillora {

std::vector<std::string> ownPrintJobs(std::string_view lpstatOutput, std::string_view queue, std::string_view user) {
    std::vector<std::string> ids;
    std::istringstream lines{std::string(lpstatOutput)};
    std::string line;
    const std::string prefix = std::string(queue) + "-";
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string job, owner;
        if (!(words >> job >> owner) || owner != user || !job.starts_with(prefix)) continue;
        std::string id = job.substr(prefix.size());
        // A longer queue name that starts with ours ("An_Orvik_senden-2-7") is another queue.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        ids.push_back(id);
    }
    return ids;
}

} // namespace quillora
