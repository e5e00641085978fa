/*
 * Installs itself as the log's sink while it lives and copies each line under a lock, so one
 * thread may log while another reads.
 */
#include "support/RecordingLog.h"

namespace quillora::test {

RecordingLog::RecordingLog() { log::install(this); }

RecordingLog::~RecordingLog() { log::install(nullptr); }

void RecordingLog::write(LogLevel level, std::string_view area, std::string_view message) {
    std::lock_guard guard(lock_);
    lines_.push_back({level, std::string(area), std::string(message)});
}

std::vector<RecordingLog::Line> RecordingLog::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

bool RecordingLog::has(LogLevel level, std::string_view area, std::string_view text) const {
    std::lock_guard guard(lock_);
    for (const Line& line : lines_) {
        // An empty text is found in every message, which leaves only level and area to decide.
        if (line.level >= level && line.area == area && line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

} // namespace quillora::test
