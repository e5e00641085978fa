#include "DropPrivileges.h"
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <unistd.h>

namespace orvik::print {

std::string becomeForGood(const Account& account) {
    auto why = [](const char* step) { return std::string(step) + " failed: " + std::strerror(errno); };
    if (::initgroups(account.name.c_str(), account.gid) != 0) return why("initgroups");
    if (::setresgid(account.gid, account.gid, account.gid) != 0) return why("setresgid");
    if (::setresuid(account.uid, account.uid, account.uid) != 0) return why("setresuid");
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return why("reading the ids");
    if (ruid != account.uid || euid != account.uid || suid != account.uid || rgid != account.gid ||
        egid != account.gid || sgid != account.gid)
        return "the ids did not change as asked";
    // A way back would mean the drop did not hold.
    if (::setuid(0) == 0 || (account.gid != 0 && ::setgid(0) == 0)) return "root could still be regained";
    return {};
}

} // namespace orvik::print
