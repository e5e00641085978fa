#pragma once

namespace quillora {

// Loads the graphics driver that the web context's first view initialises (with Mesa: the driver
// and its LLVM, most of the context's creation time) on a thread of its own, so that it loads
// while the first window is built instead of after it. Once per process; returns at once.
void warmUpWebGraphics();

} // namespace quillora
