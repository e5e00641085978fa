#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quillora {

// What a page may ask of the application through the message bridge, in the order they are matched.
inline constexpr std::array<std::string_view, 5> bridgeCommands = {"open-display", "open-call", "close-call",
                                                                   "pick-pdf", "install-update"};

// No command is longer: a longer body is dropped before it is copied anywhere.
inline constexpr std::size_t longestBridgeCommand =
    std::max_element(bridgeCommands.begin(), bridgeCommands.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

} // namespace quillora
