#pragma once
#include <cstdint>

namespace quillora::Updater {

// The rule by which root's helper takes an installed bundle to swap and by which the application
// decides, before it asks anybody, whether that can work: the bundle and the folder that holds it
// each belong to root and nobody else may write them. A shared folder with the sticky bit does not
// count here: others may still create names in it beside root's copy.
bool rootAlone(std::uint32_t owner, std::uint32_t mode);

} // namespace quillora::Updater
