#pragma once
#include <filesystem>
#include <string>

namespace release {

// The software centres' description that the bundle carries for its package.
inline const std::string metainfoFile = "Contents/Resources/de.orvik.quillora.metainfo.xml";

// Adds the release being made (version, date as YYYY-MM-DD) at the top of the bundle's metainfo
// releases, making the list when there is none; an entry of the same version is replaced. Before
// signing, since the signature seals the file. Nothing happens without a metainfo file.
void recordRelease(const std::filesystem::path& bundle, const std::string& version, const std::string& date);

// Today in UTC, or the day of SOURCE_DATE_EPOCH when it is set (a rebuilt release keeps its date).
std::string releaseDate();

} // namespace release
