#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// The ids of `user`'s jobs on `queue` in what `lpstat -o` printed ("QUEUE-ID USER SIZE DATE" a
// line); other users' jobs, other queues and lines of any other form are left out.
std::vector<std::string> ownPrintJobs(std::string_view lpstatOutput, std::string_view queue, std::string_view user);

} // namespace quillora
