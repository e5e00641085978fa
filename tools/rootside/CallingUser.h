#pragma once
#include <sys/types.h>
#include <optional>
#include <stdexcept>

namespace rootside {

// Why root changes nothing: one line for the system log and the caller's standard error.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whose rights root reads the user's files with: while a file of the user's is opened, listed or
// read, the file-system identity is that user's, so a link or a renamed folder can never make root
// read what the user could not read anyway.
struct Reader {
    std::optional<uid_t> uid;   // none: read as root
    gid_t gid = 0;
};

// The calling user as pkexec records them (PKEXEC_UID); root's own identity when the program was
// started by root without pkexec; none when PKEXEC_UID names no user.
std::optional<Reader> callingUser();

} // namespace rootside
