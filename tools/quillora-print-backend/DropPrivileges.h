#pragma once
#include <string>
#include "Account.h"

namespace orvik::print {

// Becomes `account` for good: its groups, its gid, its uid, real, effective and saved alike.
// Returns why not (empty on success); the caller then ends without touching anything of the user's.
std::string becomeForGood(const Account& account);

} // namespace orvik::print
