// quillora-dpkg-update: root's side of the update of a copy that dpkg installed, run through pkexec.
//
//   quillora-dpkg-update PACKAGE.deb        (its signature beside it: PACKAGE.deb.sig)
//
// Installs the package with dpkg when it is signed with the installed bundle's key, is the package
// that owns this bundle and is newer than the installed version; exits 1 with a reason otherwise.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include "DpkgInstall.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillora-dpkg-update PACKAGE.deb\n";
        return 2;
    }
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
        dpkgupdate::installPackage(self.parent_path().parent_path().parent_path(), argv[1]);
    } catch (const std::exception& refusal) {
        std::cerr << "quillora-dpkg-update: " << refusal.what() << "\n";
        return 1;
    }
    return 0;
}
