#pragma once
#include "CallingUser.h"

namespace helper {

// Why the helper changes nothing: the words go to the system log and the caller's standard error.
using Refusal = rootside::Refusal;

} // namespace helper
