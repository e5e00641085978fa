#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/Log.h"

namespace quillora::test {

// Takes the log's lines for its lifetime, so a test can see that a failure was reported.
class RecordingLog : public LogSink {
public:
    struct Line {
        LogLevel level;
        std::string area;
        std::string message;
    };

    RecordingLog();
    ~RecordingLog() override;
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;

    void write(LogLevel level, std::string_view area, std::string_view message) override;
    std::vector<Line> lines() const;
    // Whether a line of at least `level` in `area` contains `text`.
    bool has(LogLevel level, std::string_view area, std::string_view text) const;

private:
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

} // namespace quillora::test
