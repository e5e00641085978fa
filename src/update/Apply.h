#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "platform/Task.h"

namespace quillora::Updater {

// The two shell scripts that swap the bundle after the application has quit.
extern const std::string_view applyScript;
extern const std::string_view swapScript;

// "user" when the user can write the folder that holds the bundle and the bundle itself, else "admin".
std::string applyMode(const std::filesystem::path& bundle);

// The privileged helper that pkexec runs in admin mode.
std::filesystem::path updateHelper(const std::filesystem::path& bundle);

// The program that pkexec runs to install a staged Debian package (the copy dpkg installed).
std::filesystem::path packageUpdater(const std::filesystem::path& bundle);

// Whether installing an update will ask for an administrator: the bundle's folder is not the
// user's, or dpkg installed the copy (its updates go through dpkg as root).
bool needsAdministrator(const std::filesystem::path& bundle);

// Why an update of this bundle cannot be installed here, decided before anybody is asked: the text
// key of the reason (the program pkexec would run is not root's alone, or root's helper would refuse
// a bundle in a folder others can write); none when it can.
std::optional<std::string> whyNotInstallable(const std::filesystem::path& bundle, bool package);

// startApply for a given bundle and process to wait for; startApply passes the running ones.
// Throws UpdateError "error.unprotected" in admin or dpkg mode when the program pkexec would run is
// not root's alone.
void startApply(const std::filesystem::path& stagedApp, const std::filesystem::path& bundle, ProcessId pid);

} // namespace quillora::Updater
