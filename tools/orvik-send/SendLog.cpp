#include "SendLog.h"
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace orvik {

void logCall(const std::vector<std::string>& arguments) {
    const char* file = std::getenv("ORVIK_SEND_LOG");
    if (!file || !*file) return;

    nlohmann::json line = {{"args", arguments}};
    // A path that is not UTF-8 cannot stand in JSON as it is; it is logged with replacement characters.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // One write of the whole line to a file opened for appending: calls running side by side
    // never mix their lines.
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
}

} // namespace orvik
