#include "update/SwapRule.h"

namespace quillora::Updater {

bool rootAlone(std::uint32_t owner, std::uint32_t mode) { return owner == 0 && (mode & 022) == 0; }

} // namespace quillora::Updater
