#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The application's desktop entry, the Linux channel for open-with, and the text rules shared by
// every key file the program writes for the desktop (file-manager actions included).
namespace quillora::DesktopEntry {

// Key present with the value true in every key file of ours, in its main group.
inline const std::string markerKey = "X-Orvik-Quillora";

// The entry's file name below <data folder>/applications, the user's and the system's.
inline const std::string fileName = "de.orvik.quillora.desktop";

// A string value as a key file holds it: backslash, line breaks, tabs and a leading blank escaped.
std::string escapedValue(const std::string& text);
// A path as one argument of an Exec value (before escapedValue): always in double quotes, with
// ", `, $ and \ escaped and every % doubled.
std::string execArgument(const std::string& path);
// Whether the key file loads and its `group` has markerKey set to true.
bool carriesMarker(const std::filesystem::path& file, const std::string& group);

// The entry for the given executable and icon; none when a path is not UTF-8 (a key file must be).
std::optional<std::string> text(const std::filesystem::path& executable, const std::string& icon);

// Whether the main bundle is the copy a system-wide entry of ours starts (an installed package):
// the first such entry along the system data folders names this executable in its TryExec.
bool isInstalledCopy();

// Brings the user's entry up to date for the main bundle: written for a copy run from anywhere,
// removed (when ours) for an installed copy, whose system entry then shows. Foreign entries stay.
// True when the user's applications folder changed.
bool install();

} // namespace quillora::DesktopEntry
