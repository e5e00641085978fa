// The content rules are the engine's copy of `leavesBridge` for documents: evaluated here as the
// engine does (rules in order, a block undone by a later "ignore-previous-rules", filters matched
// without regard to case), they must stop exactly the web addresses that leave.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include "web/NavigationRules.h"
#include "web/OutsideDocumentRules.h"

namespace quillora {
namespace {

bool blockedByRules(const nlohmann::json& rules, const std::string& address) {
    bool blocked = false;
    for (const auto& rule : rules) {
        std::regex filter(rule["trigger"]["url-filter"].get<std::string>(), std::regex::ECMAScript | std::regex::icase);
        if (!std::regex_search(address, filter)) continue;
        std::string action = rule["action"]["type"];
        if (action == "block") blocked = true;
        if (action == "ignore-previous-rules") blocked = false;
    }
    return blocked;
}

TEST(OutsideDocumentRules, StopExactlyTheWebAddressesThatLeave) {
    auto rules = nlohmann::json::parse(outsideDocumentRules());
    for (const auto& rule : rules) EXPECT_EQ(rule["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    // Addresses as the engine hands them to its rules: parsed, host in lower case, path present.
    for (const char* address : {
             "http://127.0.0.1:8765/", "http://127.0.0.1:9999/x", "https://localhost:3000/x", "http://localhost/",
             "http://127.0.0.2:8765/", "http://127.0.0.10/", "http://localhost.example.org/", "http://localhost./",
             "http://[::1]:8765/", "http://[::1]/x", "http://[::2]:8765/", "http://[::1]@evil.org/",
             "https://stripe.com/", "https://checkout.stripe.com/pay", "https://js.stripe.network/",
             "https://b.stripecdn.com/v3/", "http://checkout.stripe.com/", "https://notstripe.com/",
             "https://stripe.com.example.org/", "https://stripe-files.s3.amazonaws.com/f.pdf",
             "https://files.s3.amazonaws.com/stripe", "https://stripe.amazonaws.com.evil.org/",
             "https://stripeamazonaws.com/", "https://stripe.amazonaws.com:8443/x",
             "https://user@checkout.stripe.com.evil.org/", "http://127.0.0.1.evil.org/",
             "http://127.0.0.1@evil.org/", "https://stripe.com@evil.org/", "http://127.0.0.1:8765@evil.org/",
             "https://checkout.stripe.com:443@evil.org/", "https://a.stripe.s3.amazonaws.com:1@evil.org/"}) {
        auto url = Url::parse(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(blockedByRules(rules, address), leavesBridge(*url)) << address;
    }
}

TEST(OutsideDocumentRules, LeaveOtherSchemesToTheView) {
    auto rules = nlohmann::json::parse(outsideDocumentRules());
    for (const char* address : {"about:blank", "data:text/html,x", "blob:http://127.0.0.2/1", "mailto:a@example.org"}) {
        EXPECT_FALSE(blockedByRules(rules, address)) << address;
    }
}

} // namespace
} // namespace quillora
