#pragma once
// Included by every fuzz target once. A GLib critical is a precondition broken inside GLib: the
// target ends there as on a crash, instead of filling its log while it goes on.
#include <glib.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// Aborts, so that libFuzzer keeps the input that led there.
inline void abortOnCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        g_printerr("%s-CRITICAL: %s\n", domain ? domain : "", message);
        abort();
    }
    g_log_default_handler(domain, level, message, nullptr);
}

inline GLogWriterOutput abortOnCriticalRecord(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        for (gsize i = 0; i < count; ++i)
            if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
                g_printerr("CRITICAL: %s\n", static_cast<const char*>(fields[i].value));
        abort();
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_log_set_default_handler(fuzz::abortOnCritical, nullptr);
    g_log_set_writer_func(fuzz::abortOnCriticalRecord, nullptr, nullptr);
    return 0;
}

namespace fuzz {

inline std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Fails the run like a crash: libFuzzer keeps the input.
[[noreturn]] inline void fail() { __builtin_trap(); }

} // namespace fuzz
