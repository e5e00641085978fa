// quillora-update-helper: the only part of an update that runs as root. pkexec starts it after the
// administrator has agreed; it trusts nothing of the calling user's but the paths it is given.
//
//   quillora-update-helper install-bundle INSTALLED STAGED
//
// Exit status 0 when done; 1 when refused or failed, with nothing changed; 2 for a wrong call.
// The user whose files are read is PKEXEC_UID (as pkexec sets it); without it, root reads them.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "InstallBundle.h"
#include "Refusal.h"
#include "RunToTheEnd.h"

namespace {

// One entry per mode; each mode lives in a file of its own.
struct Mode {
    const char* name;
    size_t arguments;
    void (*run)(const std::vector<std::string>&, const helper::Reader&);
};

const Mode modes[] = {
    {"install-bundle", 2, helper::installBundle},
};

int usage() {
    std::cerr << "usage: quillora-update-helper install-bundle INSTALLED STAGED\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string name = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    const Mode* mode = nullptr;
    for (const Mode& candidate : modes)
        if (name == candidate.name && arguments.size() == candidate.arguments) mode = &candidate;
    if (!mode) return usage();

    // Once started, a swap runs to its end: a closed terminal or an ended session must not cut it.
    rootside::runToTheEnd();
    ::umask(022);
    openlog("quillora-update-helper", LOG_PID, LOG_USER);

    try {
        if (::geteuid() != 0 || ::getuid() != 0) throw helper::Refusal("runs only as root (through pkexec)");
        auto reader = rootside::callingUser();
        if (!reader) throw helper::Refusal("PKEXEC_UID names no user");
        mode->run(arguments, *reader);
    } catch (const std::exception& failure) {
        syslog(LOG_WARNING, "%s refused: %s", name.c_str(), failure.what());
        std::cerr << "quillora-update-helper: " << failure.what() << "\n";
        return 1;
    }
    syslog(LOG_NOTICE, "%s done", name.c_str());
    return 0;
}
