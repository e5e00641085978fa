#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Desktop readers disagree about a "%" in the program of an Exec line: GLib looks the program up
// before it turns "%%" back into "%" and drops the whole entry, and KDE's action fails the same
// way. So a program whose path holds a "%" is named in an Exec line by a link of ours whose path
// holds none; every reader then sees the same plain path.
namespace quillora::ExecLaunchers {

// <data home>/de.orvik.quillora/bin: the links, one per program name.
std::filesystem::path folder();

// The path an Exec line names for `program`: the program itself when its path has no "%", else
// the link folder()/`name`, (re)made to point at the program. None when no such path can be made
// (the link's own path holds a "%", or the link cannot be written); logged then.
std::optional<std::filesystem::path> execPath(const std::filesystem::path& program, const std::string& name);

} // namespace quillora::ExecLaunchers
