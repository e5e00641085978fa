#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace release {

struct ReleaseProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Copies `bundle` to `copy` with symlinks kept as symlinks and without its old signature.
void copyBundle(const std::filesystem::path& bundle, const std::filesystem::path& copy);
// Folders 0755, files 0755 when any execute bit is set and 0644 otherwise: the modes an unpacked
// package gets, so the signature made here holds after unpacking.
void normalizeModes(const std::filesystem::path& bundle);
// Sets CFBundleShortVersionString and CFBundleVersion in the bundle's Info.plist.
void setVersion(const std::filesystem::path& bundle, const std::string& shortVersion, const std::string& build);
// The bundle's version in display form: 2.5.0, or 2.5.0+7 with a build number other than 0.
std::string displayVersion(const std::filesystem::path& bundle);
// 64 lower-case hexadecimal digits of SHA-256 of the file.
std::string sha256OfFile(const std::filesystem::path& file);

} // namespace release
