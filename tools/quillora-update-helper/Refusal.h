#pragma once
#include <stdexcept>

namespace helper {

// Why the helper changes nothing: the words go to the system log and the caller's standard error.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace helper
