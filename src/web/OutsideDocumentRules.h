#pragma once
#include <string>

namespace quillora {

// The engine's content rules that stop every document of an outside address (one that
// `leavesBridge` sends away) before its request leaves, in the main frame and in sub-frames alike.
// The engine reports a stopped main-frame document as a failed load, which is where the default
// browser is asked; a stopped sub-frame document is simply not shown.
std::string outsideDocumentRules();

} // namespace quillora
