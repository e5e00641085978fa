#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>
#include "platform/Url.h"
#include "platform/UrlSession.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

// The steps of staging; private to the updater (and its tests).
namespace quillora::Updater {

// Writes the package to `file` as it arrives and returns its SHA-256 (64 lower-case hexadecimal
// digits). Removes the file when the transfer fails or ends at `stop` (a PlatformError then). Blocks;
// never on the main thread. Throws UpdateError or PlatformError.
std::string download(const Url& url, const std::filesystem::path& file, const Progress& progress = {},
                     UrlSession& session = UrlSession::shared(), std::stop_token stop = {});
// How long one tool run may take (tests shorten it).
extern double toolSeconds;
// The stop request of the staging on this thread: tool runs and unpacking end once it asks.
std::stop_token& stagingStop();
// A tool killed at its deadline or at a stop; its text is "error.tool" naming the tool, and no
// step reads it as the tool's own answer.
struct ToolHung : UpdateError {
    using UpdateError::UpdateError;
};
// The tool's standard output and error together. Throws PlatformError when it cannot start,
// UpdateError "error.tool" naming `tool` when it exits with another status than 0, ToolHung.
std::string run(const std::filesystem::path& tool, const std::vector<std::string>& arguments);
// The whole fingerprint of the key that signed a bundle (the team is only its first digits), none
// when unsigned or unreadable.
std::optional<std::string> teamID(const std::filesystem::path& bundle);
// The running bundle's signing team. Throws UpdateError "error.unsigned" when it has none.
std::string runningTeam();
// Throws UpdateError "error.unsigned", "error.signature" or "error.vendor".
void verifySignature(const std::filesystem::path& bundle);
// As above, with the running bundle's team already known (runningTeam()).
void verifySignature(const std::filesystem::path& bundle, const std::string& runningTeam);
// Throws UpdateError "error.version" unless the bundle is this application (same identifier) in
// exactly the offered version, and that version is newer than the running one.
void verifyVersion(const std::filesystem::path& bundle, const std::string& offered);

} // namespace quillora::Updater
