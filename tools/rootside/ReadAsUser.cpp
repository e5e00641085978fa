#include "ReadAsUser.h"

#include <sys/fsuid.h>

namespace rootside {

ReadAsUser::ReadAsUser(const Reader& reader) {
    if (!reader.uid) return;
    // The group first: once the user's id is in place, root's right to change it is gone.
    ::setfsgid(reader.gid);
    ::setfsuid(*reader.uid);
    switched_ = true;
}

ReadAsUser::~ReadAsUser() {
    if (!switched_) return;
    ::setfsuid(0);
    ::setfsgid(0);
}

} // namespace rootside
