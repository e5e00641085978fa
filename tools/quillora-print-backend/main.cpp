// The CUPS backend of the queue "An Orvik senden": takes a PDF job, becomes the user who printed
// it and hands it to that user's running Quillora over the session bus. Installed root-owned with
// mode 0700, so that the scheduler runs it as root; it reads nothing of the user's as root.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include "Account.h"
#include "DropPrivileges.h"
#include "JobData.h"
#include "Outcome.h"
#include "SessionDelivery.h"
#include "handoff/PrintTitle.h"

using namespace orvik::print;

namespace {

// A letter or a scanned report is a few MiB; nothing a practice prints comes near this.
constexpr std::size_t maxJobBytes = std::size_t{256} << 20;

int finish(const Outcome& outcome) {
    // "ERROR:" and "INFO:" lines become the job's state message and one line of the scheduler's log.
    std::fprintf(stderr, "%s: %s\n", outcome.exit == Exit::ok ? "INFO" : "ERROR", outcome.message.c_str());
    return static_cast<int>(outcome.exit);
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        // Device discovery (lpinfo -v).
        std::puts("direct orvik:/ \"Orvik\" \"An Orvik senden\" \"MFG:Orvik;MDL:Send;CMD:PDF;\" \"\"");
        return static_cast<int>(Exit::ok);
    }
    if (argc != 6 && argc != 7) {
        std::fputs("Usage: orvik job-id user title copies options [file]\n", stderr);
        return static_cast<int>(Exit::failed);
    }
    if (::geteuid() != 0)
        return finish({Exit::cancel, "the backend does not run as root (install it root-owned, mode 0700)"});

    const std::string user = argv[2];
    std::optional<Account> account = lookUpAccount(user);
    if (!account) return finish({Exit::cancel, "job of an unknown user, not sent"});
    if (std::string why = refusal(*account, variable("AUTH_UID"), userIdRange()); !why.empty())
        return finish({Exit::cancel, why});

    // The job: the filters' output on standard input, or the scheduler's spool file of a raw job.
    int source = 0;
    if (argc == 7) {
        source = ::open(argv[6], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (source < 0) return finish({Exit::failed, "cannot open the job's file"});
    }
    JobData job = readJob(source, maxJobBytes);
    if (argc == 7) ::close(source);
    if (job.fd < 0) return finish({job.tooLarge || job.notPdf ? Exit::cancel : Exit::failed, job.failure});
    const std::string title = quillora::cleanPrintTitle(argv[3]);

    // Nothing of the user's is touched before this line, and nothing after it as root.
    if (std::string why = becomeForGood(*account); !why.empty())
        return finish({Exit::failed, "cannot become " + user + ": " + why});
    ::clearenv();
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("HOME", "/nonexistent", 1);

    return finish(deliver("/run/user/" + std::to_string(account->uid) + "/bus", title, job.fd, user));
}
