#include "platform/linux/TerminationSignals.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>
#include "platform/Log.h"

namespace quillora {

namespace {

// GLib's own signal sources do not take SIGQUIT, so every signal goes through one pipe of ours.
int writeEnd = -1;

void noteSignal(int signal) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    (void)!write(writeEnd, &number, 1);
    errno = saved;
}

gboolean readSignals(gint readEnd, GIOCondition, gpointer data) {
    unsigned char numbers[16];
    ssize_t count = read(readEnd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        log::info("app", "ending on signal ", static_cast<int>(numbers[i]));
        (*static_cast<std::function<void()>*>(data))();
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

void watchTerminationSignals(std::function<void()> handler) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        log::error("app", "cannot watch termination signals: ", g_strerror(errno));
        return;
    }
    writeEnd = ends[1];
    // Kept for the whole run: the source calls it until the process ends.
    g_unix_fd_add(ends[0], G_IO_IN, readSignals, new std::function<void()>(std::move(handler)));

    struct sigaction action {};
    action.sa_handler = noteSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

} // namespace quillora
