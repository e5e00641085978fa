#pragma once
#include <filesystem>
#include <string>

// Names for downloads in the user's folder: never one that exists, never one outside the folder.
namespace quillora {

// The first name of "name", "base 2.ext", "base 3.ext" ... that is free in `folder`.
std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& name);
// One plain file name, whatever path or control characters the page suggested.
std::string safeFileName(const std::string& suggested);
// Creates the first free candidate as an empty file of ours and returns it. Throws PlatformError.
std::filesystem::path reserve(const std::filesystem::path& folder, const std::string& name);

} // namespace quillora
