#pragma once
#include "CommandLine.h"

namespace orvik {

// Shows the files of the request in a small window until it is dismissed or 10 s have passed.
// Returns at once when no display can be opened.
void showWindow(const Request& request, int& argc, char**& argv);

} // namespace orvik
