#pragma once
#include <string_view>

// The steps of a launch with their times, so that a slow launch can be read from the journal
// (shown with QUILLORA_DEBUG=1).
namespace quillora::launchSteps {

// Marks the start of the launch; called first thing in the process.
void begin();
// Logs at debug level, the first time only, that `step` was reached, with the milliseconds since
// begin(). Any thread.
void reached(std::string_view step);

} // namespace quillora::launchSteps
