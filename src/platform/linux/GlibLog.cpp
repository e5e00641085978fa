#include "platform/linux/GlibLog.h"
#include <cstdlib>
#include <string>
#include <glib.h>

namespace quillora {

namespace {

GLogLevelFlags flagsFor(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return G_LOG_LEVEL_DEBUG;
    case LogLevel::info: return G_LOG_LEVEL_INFO;
    case LogLevel::notice: return G_LOG_LEVEL_MESSAGE;
    case LogLevel::warning: return G_LOG_LEVEL_WARNING;
    // G_LOG_LEVEL_ERROR aborts the process; an error we can report is a critical record.
    case LogLevel::error: return G_LOG_LEVEL_CRITICAL;
    }
    return G_LOG_LEVEL_MESSAGE;
}

} // namespace

GlibLog::GlibLog() : debug_(std::getenv("QUILLORA_DEBUG") != nullptr) {}

void GlibLog::write(LogLevel level, std::string_view area, std::string_view message) {
    if (level < LogLevel::warning && !debug_ && g_log_writer_default_would_drop(flagsFor(level), "Quillora")) return;
    std::string areaText(area);
    std::string text(message);
    // GLib's default writer would drop debug records without G_MESSAGES_DEBUG; QUILLORA_DEBUG
    // promotes them to messages so the one variable suffices.
    GLogLevelFlags flags = level < LogLevel::warning && debug_ ? G_LOG_LEVEL_MESSAGE : flagsFor(level);
    std::string line = areaText + ": " + text;
    const GLogField fields[] = {
        {"GLIB_DOMAIN", "Quillora", -1},
        {"QUILLORA_AREA", areaText.c_str(), -1},
        {"MESSAGE", line.c_str(), -1},
    };
    g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
}

} // namespace quillora
