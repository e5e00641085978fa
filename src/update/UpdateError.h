#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace quillora {

// An update failure the updater detected itself; its description is already localized.
struct UpdateError : std::runtime_error {
    explicit UpdateError(const std::string& description)
        : std::runtime_error(description), errorDescription(description) {}
    std::optional<std::string> errorDescription;
};

} // namespace quillora
