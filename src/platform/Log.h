#pragma once
#include <sstream>
#include <string>
#include <string_view>

namespace quillora {

// `notice` is for the few facts a support engineer needs from every start, shown without any
// debug switch; `info` and `debug` only with one.
enum class LogLevel { debug, info, notice, warning, error };

// Where log lines go. The Linux backend writes GLib structured log records (the journal and a
// terminal both get them); without an installed sink, warnings and errors go to standard error.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view area, std::string_view message) = 0;
};

namespace log {

// Installed once at start, before any other thread runs.
void install(LogSink* sink);
void write(LogLevel level, std::string_view area, std::string_view message);

// Lines name what failed and why; never a secret, a document's content or a page's content.
template <typename... Parts>
void line(LogLevel level, std::string_view area, const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    write(level, area, text.str());
}

template <typename... Parts> void debug(std::string_view area, const Parts&... parts) { line(LogLevel::debug, area, parts...); }
template <typename... Parts> void info(std::string_view area, const Parts&... parts) { line(LogLevel::info, area, parts...); }
template <typename... Parts> void notice(std::string_view area, const Parts&... parts) { line(LogLevel::notice, area, parts...); }
template <typename... Parts> void warning(std::string_view area, const Parts&... parts) { line(LogLevel::warning, area, parts...); }
template <typename... Parts> void error(std::string_view area, const Parts&... parts) { line(LogLevel::error, area, parts...); }

} // namespace log
} // namespace quillora
