#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "platform/Url.h"

// The steps of staging; private to the updater (and its tests).
namespace quillora::Updater {

// The package bytes. Blocks; never on the main thread. Throws UpdateError or PlatformError.
std::string download(const Url& url);
// The tool's standard output and error together. Throws PlatformError when it cannot start,
// UpdateError "error.tool" naming `tool` when it exits with another status than 0.
std::string run(const std::filesystem::path& tool, const std::vector<std::string>& arguments);
// The signing team of a bundle, none when unsigned or unreadable.
std::optional<std::string> teamID(const std::filesystem::path& bundle);
// Throws UpdateError "error.signature" or "error.vendor".
void verifySignature(const std::filesystem::path& bundle);

} // namespace quillora::Updater
