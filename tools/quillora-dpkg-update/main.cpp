// quillora-dpkg-update: root's side of the update of a copy that dpkg installed, run through pkexec.
//
//   quillora-dpkg-update PACKAGE.deb        (its signature beside it: PACKAGE.deb.sig)
//
// Installs the package with dpkg when it is signed with the installed bundle's key, is the package
// that owns this bundle and is newer than the installed version; exits 1 with a reason otherwise.
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include "DpkgInstall.h"
#include "RunToTheEnd.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillora-dpkg-update PACKAGE.deb\n";
        return 2;
    }
    // Once root's work has begun, a ^C or a closed terminal must not leave dpkg half-done.
    rootside::runToTheEnd();
    openlog("quillora-dpkg-update", LOG_PID, LOG_USER);
    // Tools run with a known search path, whatever the caller's environment held.
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
    std::error_code error;
    // This program's own bundle, two folders above Contents/Resources; a link cannot move it.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "quillora-dpkg-update: cannot find its own bundle\n";
        return 1;
    }
    try {
        auto reader = rootside::callingUser();
        if (!reader) throw dpkgupdate::Refusal("PKEXEC_UID names no user");
        dpkgupdate::installPackage(self.parent_path().parent_path().parent_path(), argv[1], *reader);
    } catch (const std::exception& refusal) {
        syslog(LOG_WARNING, "refused: %s", refusal.what());
        std::cerr << "quillora-dpkg-update: " << refusal.what() << "\n";
        return 1;
    }
    syslog(LOG_NOTICE, "done");
    return 0;
}
