/*
 * Wraps the embedded script arrays in views that leave out their terminating null.
 */
#include "update/Apply.h"
#include "update/ScriptTexts.h"

namespace quillora::Updater {

const std::string_view applyScript{scriptTexts::apply, sizeof scriptTexts::apply - 1};
const std::string_view swapScript{scriptTexts::swap, sizeof scriptTexts::swap - 1};

} // namespace quillora::Updater
