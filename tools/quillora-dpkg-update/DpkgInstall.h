#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

namespace dpkgupdate {

// Why root refuses: said on standard error, one line, no file contents.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Root's side of the update of a copy that dpkg installed. `bundle` is the installed bundle this
// program belongs to; `package` is the Debian package the user's side checked (its signature is
// beside it, ".sig"). Root trusts nothing of the user's: it copies both files into a folder only
// root can write, checks the copy (signature with the installed bundle's key, package name, version
// newer than dpkg's installed one) and has dpkg install exactly that copy. Throws Refusal.
void installPackage(const std::filesystem::path& bundle, const std::filesystem::path& package);

} // namespace dpkgupdate
