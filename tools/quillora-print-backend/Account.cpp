#include "Account.h"
#include <charconv>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <sstream>
#include <vector>

namespace orvik::print {

namespace {

std::optional<uid_t> number(const std::string& text) {
    uid_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

UserIdRange userIdRange(const std::filesystem::path& loginDefs) {
    UserIdRange range;
    std::ifstream in(loginDefs);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key >> value) || key.starts_with('#')) continue;
        if (key == "UID_MIN") {
            if (auto n = number(value)) range.first = *n;
        } else if (key == "UID_MAX") {
            if (auto n = number(value)) range.last = *n;
        }
    }
    // root is never an ordinary account, whatever the file says.
    if (range.first == 0) range.first = 1;
    return range;
}

std::optional<Account> lookUpAccount(const std::string& name) {
    if (name.empty()) return std::nullopt;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return Account{found->pw_name, found->pw_uid, found->pw_gid};
}

std::string refusal(const Account& account, const std::optional<std::string>& authUid, const UserIdRange& range) {
    if (account.uid == 0 || account.uid < range.first || account.uid > range.last)
        return "job of a system account (" + account.name + "), not sent";
    // The user name of a job is what the client claimed; only the scheduler's own authentication
    // of the submitting process says who printed.
    if (!authUid || number(*authUid) != account.uid)
        return "job of " + account.name + " not authenticated as that user, not sent";
    return {};
}

} // namespace orvik::print
