#pragma once
#include "CallingUser.h"

namespace rootside {

// For its scope, file-system calls of this thread check the reader's rights instead of root's
// (and root's capabilities to override them are dropped with it).
class ReadAsUser {
public:
    explicit ReadAsUser(const Reader& reader);
    ~ReadAsUser();
    ReadAsUser(const ReadAsUser&) = delete;
    ReadAsUser& operator=(const ReadAsUser&) = delete;

private:
    bool switched_ = false;
};

} // namespace rootside
