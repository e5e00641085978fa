#pragma once
#include <string>

namespace orvik::print {

// The exit codes of a CUPS backend that this one uses. It never asks to stop the queue: a job that
// cannot be delivered is held or cancelled, and the next one goes on.
enum class Exit : int {
    ok = 0,
    failed = 1,     // with the queue's abort-job policy: the job is aborted
    hold = 3,       // the job waits (the user's application is not running)
    cancel = 5,     // the job is refused
};

// What ends a job: its exit code and the one line for the job's state and the scheduler's log.
struct Outcome {
    Exit exit;
    std::string message;
};

} // namespace orvik::print
