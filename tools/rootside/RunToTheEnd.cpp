#include "RunToTheEnd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace rootside {

void runToTheEnd() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGPIPE}) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (::setsid() >= 0) return;
    pid_t child = ::fork();
    if (child < 0) return;  // still blocked: only the terminal's signals reach the work then
    if (child == 0) {
        ::setsid();
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace rootside
