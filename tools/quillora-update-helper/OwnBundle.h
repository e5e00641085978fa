#pragma once
#include <filesystem>
#include <string>
#include "HeldBundle.h"

namespace helper {

// The administrator agreed to update the bundle this helper belongs to (the one the polkit action
// names), and root updates no other: throws Refusal unless `held`, opened at `path`, is the bundle
// two folders above this program's own file.
void requireOwnBundle(const HeldBundle& held, const std::filesystem::path& path);

// The name of the lock that keeps two swaps in the held bundle's folder apart: the folder's device
// and inode, which stay while the bundles in it change places.
std::string swapLockName(const HeldBundle& held);

} // namespace helper
