#pragma once
#include <string>
#include <vector>

namespace orvik {

// Appends {"args": [...], "uid": N, "file": {...}} as one line to the file named by $ORVIK_SEND_LOG, when it names one.
// The only place where the tool writes down document paths.
void logCall(const std::vector<std::string>& arguments);

} // namespace orvik
