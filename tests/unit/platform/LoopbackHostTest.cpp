#include <gtest/gtest.h>
#include "platform/LoopbackHost.h"
#include "platform/Url.h"

namespace quillora {
namespace {

// The one rule for "this machine": every place that asks (navigation, page permissions, the update
// check and manifest, the local server's probes) uses it, in any letter case or as written.
TEST(LoopbackHost, OnlyTheLoopbackInterfaceInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},   {"localhost", true},       {"LOCALHOST", true},  {"::1", true},
        {"[::1]", true},       {"127.0.0.2", false},      {"127.1", false},     {"localhost.", false},
        {"localhost.example.org", false}, {"0.0.0.0", false}, {"::", false}, {"", false},
        {"127.0.0.1.evil.org", false},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(isLoopbackHost(host), expected) << host;
    // As written, letter case counts.
    EXPECT_TRUE(isLoopbackHost("localhost", HostCase::asWritten));
    EXPECT_TRUE(isLoopbackHost("::1", HostCase::asWritten));
    EXPECT_FALSE(isLoopbackHost("LOCALHOST", HostCase::asWritten));
    EXPECT_FALSE(isLoopbackHost("127.0.0.2", HostCase::asWritten));
}

// As URLs report their hosts.
TEST(LoopbackHost, TheHostsOfAddressesAsParsed) {
    for (const char* address : {"http://[::1]:8765/", "http://LocalHost:8765/", "http://127.0.0.1/"}) {
        auto url = Url::parse(address);
        ASSERT_TRUE(url && url->host()) << address;
        EXPECT_TRUE(isLoopbackHost(*url->host())) << address;
    }
    EXPECT_FALSE(isLoopbackHost(*Url::parse("http://127.0.0.1@evil.org/")->host()));
}

} // namespace
} // namespace quillora
