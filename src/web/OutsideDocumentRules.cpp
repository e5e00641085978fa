#include "web/OutsideDocumentRules.h"
#include <nlohmann/json.hpp>
#include "base/Configuration.h"

namespace quillora {

namespace {

// The rule language has no alternation and matches the whole address; a host never holds "/",
// "@" or ":", so a user name in front of a host cannot pass for an allowed host.
std::string escaped(const std::string& domain) {
    std::string result;
    for (char c : domain) {
        if (c == '.') result += '\\';
        result += c;
    }
    return result;
}

nlohmann::json rule(const std::string& urlFilter, const char* action) {
    return {{"trigger", {{"url-filter", urlFilter}, {"resource-type", {"document"}}}},
            {"action", {{"type", action}}}};
}

// Lets documents of `host` (a pattern) through: the host ends where a port or the path begins,
// so "127.0.0.1:1@evil.org" is not the loopback host.
void allow(nlohmann::json& rules, const std::string& schemes, const std::string& host) {
    rules.push_back(rule("^" + schemes + "://" + host + "/", "ignore-previous-rules"));
    rules.push_back(rule("^" + schemes + "://" + host + ":[0-9]+/", "ignore-previous-rules"));
}

} // namespace

std::string outsideDocumentRules() {
    nlohmann::json rules = nlohmann::json::array();
    rules.push_back(rule("^https?://", "block"));
    // Loopback hosts stay inside on any port.
    allow(rules, "https?", "127\\.0\\.0\\.1");
    allow(rules, "https?", "localhost");
    allow(rules, "https?", "\\[::1\\]");
    // The payment provider's pages over https, as `isAllowedAuthOrBillingUrl` allows them.
    for (const char* domain : config::paymentDomains) {
        allow(rules, "https", escaped(domain));
        allow(rules, "https", "[^/@:]*\\." + escaped(domain));
    }
    allow(rules, "https",
          std::string("[^/@:]*") + config::providerWord + "[^/@:]*\\." + escaped(config::cloudStorageDomain));
    return rules.dump();
}

} // namespace quillora
