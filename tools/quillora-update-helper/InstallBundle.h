#pragma once
#include <string>
#include <vector>
#include "TreeCopy.h"

namespace helper {

// The mode "install-bundle INSTALLED STAGED": installs a copy of the user's staged bundle in place
// of the installed one, when root's own checks of that copy pass. Throws Refusal; on any way out
// the installed bundle is whole (the old one or the checked copy).
void installBundle(const std::vector<std::string>& arguments, const Reader& reader);

} // namespace helper
