#pragma once
#include <optional>
#include <string>

namespace dpkgupdate {

// What root reads from dpkg's tools about a package the user handed over; pure, so that it can be
// fuzzed on any bytes.

// The value of the field `name` in the output of `dpkg-deb --field`: the rest of the first line
// starting "NAME: "; "" when there is none.
std::string controlField(const std::string& control, const std::string& name);

// The one package that `dpkg-query -S FILE` names as the file's owner; none when it names none or
// several (a list, a diversion).
std::optional<std::string> owningPackage(const std::string& searchOutput);

} // namespace dpkgupdate
