#include "CallingUser.h"

#include <pwd.h>
#include <cstdlib>

namespace rootside {

std::optional<Reader> callingUser() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text || !*text) return Reader{};
    char* end = nullptr;
    unsigned long uid = std::strtoul(text, &end, 10);
    if (*end != '\0') return std::nullopt;
    const passwd* account = ::getpwuid(static_cast<uid_t>(uid));
    if (!account) return std::nullopt;
    return Reader{account->pw_uid, account->pw_gid};
}

} // namespace rootside
