#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include "platform/UrlSession.h"
#include "update/Updater.h"

// The update of a copy that dpkg installed: it goes through the Debian package of the release, so
// dpkg's record of the files stays true. Private to the updater (and its tests).
namespace quillora::Updater {

// The package that dpkg says the file belongs to; none when dpkg does not know it (or is absent).
std::optional<std::string> dpkgPackageOf(const std::filesystem::path& file);

// The fields of a Debian package's control file that the update checks.
struct DebianControl {
    std::string package;
    std::string version;
};
// Throws UpdateError "error.tool" when dpkg-deb cannot read the file.
DebianControl debianControlOf(const std::filesystem::path& deb);

// Downloads the release's Debian package into the update folder, writes its signature beside it
// (".sig") and checks checksum, signature (with the running bundle's key), package name and version
// (the offered one, newer than the running one). Returns the package's path. Throws UpdateError
// ("error.noDebianPackage", "error.checksum", "error.signature", "error.version") or PlatformError.
std::filesystem::path stageDebian(const UpdateInfo& info, const std::string& package, const Progress& progress = {},
                                  UrlSession& session = UrlSession::shared());

} // namespace quillora::Updater
