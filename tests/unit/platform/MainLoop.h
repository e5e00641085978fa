#pragma once
#include <chrono>
#include <functional>
#include <glib.h>
#include <thread>

namespace quillora::testing {

// Runs the default GLib main context until the condition holds or a generous limit passes.
inline bool runMainLoopUntil(const std::function<bool()>& condition,
                             std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the default main context for at least this long (for "nothing else happens" checks).
inline void runMainLoopFor(std::chrono::milliseconds duration) {
    bool done = false;
    guint id = g_timeout_add(static_cast<guint>(duration.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &done);
    if (!runMainLoopUntil([&] { return done; })) g_source_remove(id);
}

} // namespace quillora::testing
