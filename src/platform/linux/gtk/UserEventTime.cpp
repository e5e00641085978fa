/*
 * Keeps the latest non-zero event time in one variable for the process; current() refreshes it as
 * well as falling back on it.
 */
#include "platform/linux/gtk/UserEventTime.h"
#include <gtk/gtk.h>
#include <charconv>

namespace quillora::userEventTime {

namespace {
std::uint32_t lastTime = 0;
} // namespace

void note(std::uint32_t time) {
    if (time != 0) lastTime = time;
}

void noteStartupId(const std::string& startupId) {
    const auto marker = startupId.rfind("_TIME");
    if (marker == std::string::npos) return;
    const char* first = startupId.data() + marker + 5;
    const char* last = startupId.data() + startupId.size();
    std::uint32_t time = 0;
    auto [end, error] = std::from_chars(first, last, time);
    // "x_TIME4500" notes 4500; "x_TIME45b", no digits or a number beyond 32 bits leave the old
    // time.
    if (error == std::errc() && end == last) note(time);
}

std::uint32_t current() {
    const std::uint32_t now = gtk_get_current_event_time();
    if (now != GDK_CURRENT_TIME) {
        note(now);
        return now;
    }
    return lastTime;
}

} // namespace quillora::userEventTime
