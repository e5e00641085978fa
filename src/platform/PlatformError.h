#pragma once
#include <stdexcept>
#include <string>

namespace quillora {

// An error of the operating system or a library, carrying its own description.
struct PlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace quillora
