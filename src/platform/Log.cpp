/*
 * Hands each log line to the installed sink, or to standard error when there is none.
 */
#include "platform/Log.h"
#include <atomic>
#include <iostream>

namespace quillora::log {

namespace {
std::atomic<LogSink*> installed{nullptr};
}

void install(LogSink* sink) { installed.store(sink); }

void write(LogLevel level, std::string_view area, std::string_view message) {
    if (LogSink* sink = installed.load()) {
        sink->write(level, area, message);
        return;
    }
    // Applies only without a sink; an installed sink gets debug lines too.
    if (level < LogLevel::warning) return;
    std::cerr << "Quillora[" << area << "]: " << message << '\n';
}

} // namespace quillora::log
