#pragma once
#include <string>

namespace helper {

// Removes `name` in the held `folder` with everything below it, never following a symlink;
// false when something stayed.
bool removeTree(int folder, const std::string& name);

} // namespace helper
