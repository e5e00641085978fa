#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include "CallingUser.h"

namespace dpkgupdate {

// Why root refuses: said on standard error and in the system log, one line, no file contents.
using Refusal = rootside::Refusal;

// Root's side of the update of a copy that dpkg installed. `bundle` is the installed bundle this
// program belongs to; `package` is the Debian package the user's side checked (its signature is
// beside it, ".sig"), read with the rights of `reader`. Root trusts nothing of the user's: it copies
// both files into a folder only root can write, checks the copy (signature with the installed
// bundle's key, package name, version newer than dpkg's installed one) and has dpkg install exactly
// that copy. A package an earlier, interrupted run left unpacked is configured first; when that was
// this very version, the update is done. Throws Refusal.
void installPackage(const std::filesystem::path& bundle, const std::filesystem::path& package,
                    const rootside::Reader& reader);

} // namespace dpkgupdate
