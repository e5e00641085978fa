// Stand-in for the practice system's send tool: takes the documents the application hands over,
// shows them, and changes nothing. Exit status 0, or 2 for a command line it does not understand.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "CommandLine.h"
#include "SendLog.h"
#include "SendWindow.h"

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool windowAllowed() {
    const char* setting = std::getenv("ORVIK_SEND_GUI");
    return !setting || std::strcmp(setting, "0") != 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    orvik::logCall(arguments);

    std::optional<orvik::Request> request = orvik::parseCommandLine(arguments);
    if (!request) return 2;

    if (request->gui && hasDisplay() && windowAllowed()) {
        // GTK sees only the program name: a document path must never be taken for a GTK option.
        int gtkArgc = 1;
        char** gtkArgv = argv;
        orvik::showWindow(*request, gtkArgc, gtkArgv);
    }
    return 0;
}
