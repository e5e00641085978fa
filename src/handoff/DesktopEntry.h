#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The application's desktop entry, the Linux channel for open-with, and the text rules shared by
// every key file the program writes for the desktop (file-manager actions included).
namespace quillora::DesktopEntry {

// Key present with the value true in every key file of ours, in its main group.
inline const std::string markerKey = "X-Orvik-Quillora";

// The entry's file name below <data home>/applications.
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

// Writes or updates the entry for the main bundle below the data home; foreign entries stay.
void install();

} // namespace quillora::DesktopEntry
