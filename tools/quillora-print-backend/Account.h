#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvik::print {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The range of ordinary accounts from login.defs (UID_MIN, UID_MAX); 1000 and 60000 where the file
// or an entry is missing or unreadable.
struct UserIdRange {
    uid_t first = 1000;
    uid_t last = 60000;
};
UserIdRange userIdRange(const std::filesystem::path& loginDefs = "/etc/login.defs");

// The account a job's user name names; none when there is none.
std::optional<Account> lookUpAccount(const std::string& name);

// Why a job of this account, as the scheduler authenticated it, is not served; empty when it is.
// `authUid` is the AUTH_UID the scheduler set (none when the job was not authenticated).
std::string refusal(const Account& account, const std::optional<std::string>& authUid, const UserIdRange& range);

} // namespace orvik::print
