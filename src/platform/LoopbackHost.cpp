#include "platform/LoopbackHost.h"
#include <algorithm>
#include <array>
#include <cctype>

namespace quillora {

bool isLoopbackHost(std::string_view host, HostCase hostCase) {
    static constexpr std::array<std::string_view, 4> names{"127.0.0.1", "localhost", "::1", "[::1]"};
    auto same = [&](std::string_view name) {
        if (hostCase == HostCase::asWritten) return host == name;
        return std::equal(host.begin(), host.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    return std::any_of(names.begin(), names.end(), same);
}

} // namespace quillora
