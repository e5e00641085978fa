#pragma once
#include <string_view>

namespace quillora {

// How a host is compared with the loopback names: the navigation rules and page permissions take
// any letter case; the update check and the manifest take the host only as written.
enum class HostCase { any, asWritten };

// Whether a URL's host is one of this machine's loopback names: 127.0.0.1, localhost or ::1 (with or
// without its brackets). Other addresses of 127.0.0.0/8 do not count: they stand for other machines
// in tests and in some setups.
bool isLoopbackHost(std::string_view host, HostCase hostCase = HostCase::any);

} // namespace quillora
