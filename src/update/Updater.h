#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>
#include "platform/Url.h"
#include "platform/UrlSession.h"
#include "update/UpdateInfo.h"
#include "update/VersionNumbers.h"

namespace quillora::Updater {

inline constexpr std::uint64_t maxPackageBytes = 314572800;
inline constexpr std::uint64_t maxManifestBytes = 1024 * 1024;

// How long an update transfer may take: the longest wait for the next bytes, and the whole of it.
struct TransferLimits {
    double idleSeconds;
    std::optional<double> deadlineSeconds;
    std::optional<UrlRequest::Stall> stall{};
};
// The manifest (at most 1 MiB) takes 12 s on a line of 0.7 Mbit/s, so its deadline is 120 s. The
// package (up to 300 MiB) has no deadline, which would cut off a slow line that still moves: it
// ends when fewer than 120 KiB arrive in two minutes (1 KiB/s, far below any line). Read when a
// transfer starts (tests shorten them).
extern TransferLimits manifestLimits;
extern TransferLimits packageLimits;

// Bytes of the package received so far and its announced length.
using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> expected)>;

// Sources of the website base, read on every use.
std::string websiteBase();
// The version of the bundle on disk, read on every use: what an update must be newer than.
std::string current();
// The version this process runs: current() as noteRunning() read it at launch. The package manager
// can replace the bundle under a running copy, and then the two differ until it restarts.
std::string running();
void noteRunning();
// current(), or none while the bundle's Info.plist gives no version (as while it is replaced).
std::optional<std::string> versionOnDisk();
std::filesystem::path updateRoot();

bool isGitHubRelease(const Url& url);
std::optional<UpdateInfo> parse(const std::string& data, const std::vector<std::string>& trustedHosts,
                                const std::string& current);
// The completion runs once on the main queue (at once on the calling thread when no manifest
// address can be formed). The manifest comes over `session`.
void check(std::function<void(std::optional<UpdateInfo>)> completion, UrlSession& session = UrlSession::shared());

// Blocks; never on the main thread; `progress` is called on that thread. The package comes over
// `session`. Ends early once `stop` asks. Throws UpdateError or PlatformError.
std::filesystem::path stage(const UpdateInfo& info, const Progress& progress = {},
                            UrlSession& session = UrlSession::shared(), std::stop_token stop = {});

// Main thread. Throws PlatformError.
void startApply(const std::filesystem::path& stagedApp);
// Main thread: once this process has ended, starts the bundle again without swapping anything (the
// package manager already replaced it), stopping a server that still runs from the old files.
void startRelaunch();
// Removes the update folder, and a parked or half-copied bundle beside the running one.
void cleanUp();

} // namespace quillora::Updater
