#pragma once
#include <functional>

namespace quillora {

// SIGTERM, SIGINT, SIGHUP (a closed terminal, the end of the session) and SIGQUIT all end the
// application the same orderly way: `handler` runs on the GLib main loop, once per signal received.
// Installed once, from the main thread, before the main loop runs.
void watchTerminationSignals(std::function<void()> handler);

} // namespace quillora
