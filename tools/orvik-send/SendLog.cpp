#include "SendLog.h"
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace orvik {

void logCall(const std::vector<std::string>& arguments) {
    const char* file = std::getenv("ORVIK_SEND_LOG");
    if (!file || !*file) return;

    nlohmann::json line = {{"args", arguments}, {"uid", ::getuid()}};
    // What the last file is when the tool starts: whose, which mode, how it begins. Tests of the
    // print queue read it, since the application removes its copy once the tool has ended.
    if (!arguments.empty()) {
        struct stat info {};
        int fd = ::open(arguments.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            char head[5] = {};
            ssize_t got = ::read(fd, head, sizeof head);
            line["file"] = {{"uid", info.st_uid},
                            {"mode", info.st_mode & 07777},
                            {"size", info.st_size},
                            {"head", std::string(head, got > 0 ? static_cast<std::size_t>(got) : 0)}};
        }
        if (fd >= 0) ::close(fd);
    }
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
