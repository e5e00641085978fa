#include "JobData.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orvik::print {

namespace {

JobData failed(int fd, std::string why) {
    if (fd >= 0) ::close(fd);
    JobData data;
    data.failure = std::move(why);
    return data;
}

} // namespace

JobData readJob(int source, std::size_t maxBytes) {
    int memory = ::memfd_create("print-job", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0) return failed(-1, std::string("cannot make a memory file: ") + std::strerror(errno));
    std::size_t total = 0;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(memory, std::string("cannot read the job: ") + std::strerror(errno));
        if (got == 0) break;
        if (total + static_cast<std::size_t>(got) > maxBytes) {
            JobData data = failed(memory, "job larger than " + std::to_string(maxBytes >> 20) + " MiB, not sent");
            data.tooLarge = true;
            return data;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(memory, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return failed(memory, std::string("cannot keep the job: ") + std::strerror(errno));
            done += put;
        }
        total += static_cast<std::size_t>(got);
    }
    char head[5] = {};
    if (total < sizeof head || ::pread(memory, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head, "%PDF-", sizeof head) != 0) {
        JobData data = failed(memory, "job is not PDF, not sent");
        data.notPdf = true;
        return data;
    }
    if (::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return failed(memory, std::string("cannot seal the job: ") + std::strerror(errno));
    ::lseek(memory, 0, SEEK_SET);
    JobData data;
    data.fd = memory;
    data.size = total;
    return data;
}

} // namespace orvik::print
