#pragma once
#include <string>
#include "platform/linux/FileDescriptor.h"

namespace rootside {

// An exclusive lock that only root can take: a file in a folder of root's alone below /run, so no
// other account can open it, let alone hold it. Released when this ends. Throws Refusal when it is
// not free within `seconds`, so a run that never ends cannot hang the next one.
class RootLock {
public:
    RootLock(const std::string& name, double seconds);
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

    // The folder that holds the locks.
    static const char* folder();

private:
    quillora::FileDescriptor file_;
};

} // namespace rootside
