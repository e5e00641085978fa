#pragma once
#include "platform/Log.h"

namespace quillora {

// Log records through GLib's structured log, domain "Quillora", with the area as a field.
// Debug and info lines show only when QUILLORA_DEBUG is set or G_MESSAGES_DEBUG names the domain.
class GlibLog : public LogSink {
public:
    GlibLog();
    void write(LogLevel level, std::string_view area, std::string_view message) override;

private:
    bool debug_;
};

} // namespace quillora
