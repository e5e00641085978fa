#pragma once

// When a wait for the server probes again. A server just started answers within milliseconds, so
// the first quarter second is split into short, lengthening pauses; after that the pace is one probe
// a quarter second, and the wait ends at the same moment as forty quarter-second pauses would.
namespace quillora::probeSchedule {

// The pause in seconds after the `made`-th failed probe of a wait (1 for the first); none (a
// negative value) once the wait's time is used up.
double pauseAfter(int made);
// The pauses of a whole wait added up: the longest a wait for the server takes, probes aside.
double deadline();

} // namespace quillora::probeSchedule
