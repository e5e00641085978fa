#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "platform/Url.h"
#include "platform/UrlSession.h"
#include "update/Updater.h"

// The steps of staging; private to the updater (and its tests).
namespace quillora::Updater {

// Writes the package to `file` as it arrives and returns its SHA-256 (64 lower-case hexadecimal
// digits). Removes the file when the transfer fails. Blocks; never on the main thread. Throws
// UpdateError or PlatformError.
std::string download(const Url& url, const std::filesystem::path& file, const Progress& progress = {},
                     UrlSession& session = UrlSession::shared());
// The tool's standard output and error together. Throws PlatformError when it cannot start,
// UpdateError "error.tool" naming `tool` when it exits with another status than 0.
std::string run(const std::filesystem::path& tool, const std::vector<std::string>& arguments);
// The signing team of a bundle, none when unsigned or unreadable.
std::optional<std::string> teamID(const std::filesystem::path& bundle);
// Throws UpdateError "error.signature" or "error.vendor".
void verifySignature(const std::filesystem::path& bundle);
// Throws UpdateError "error.version" unless the bundle is this application (same identifier) in
// exactly the offered version, and that version is newer than the running one.
void verifyVersion(const std::filesystem::path& bundle, const std::string& offered);

} // namespace quillora::Updater
