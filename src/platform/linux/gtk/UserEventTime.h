#pragma once
#include <cstdint>
#include <string>

namespace quillora::userEventTime {

// Window managers refuse focus to a window presented without the time of the user's request
// (focus-stealing prevention). Requests often reach a window later, through the main queue, when
// GTK no longer knows the event: so the time is kept here when the event arrives.

// Remembers the time of a user event (a tray click, a key press). 0 is ignored.
void note(std::uint32_t time);
// Remembers the time carried by a startup notification id ("..._TIME<time>") of a launch.
void noteStartupId(const std::string& startupId);
// The time of the event being handled, else the last one noted, else 0 (GDK_CURRENT_TIME).
std::uint32_t current();

} // namespace quillora::userEventTime
