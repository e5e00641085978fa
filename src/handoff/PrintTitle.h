#pragma once
#include <string>
#include <string_view>

namespace quillora {

// The title of a print job as the send tool shows it: valid UTF-8 (each broken sequence becomes
// U+FFFD), no control characters (C0, DEL, C1; a tab or line break becomes a blank), blanks at
// the ends trimmed and runs of them kept as one, at most `maxBytes` long, cut at a character's
// edge. The title is only ever shown, never used as a file name.
std::string cleanPrintTitle(std::string_view raw, std::size_t maxBytes = 200);

} // namespace quillora
