#include "web/NavigationRules.h"
#include <string>
#include "base/Configuration.h"
#include "platform/LoopbackHost.h"
#include "platform/Text.h"

namespace quillora {

namespace {

const std::string callTestPath = "/test-call";

std::string lowercasedHost(const Url& url) { return lowercased(url.host().value_or("")); }

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first: for a text shorter than the suffix the subtraction would wrap
    // around and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host is the domain itself or lies below it; "notstripe.com" is another registered domain.
bool isDomainOrBelow(const std::string& host, const std::string& domain) {
    // The added dot demands a whole label: for "example.com", "pay.example.com" passes.
    return host == domain || endsWith(host, "." + domain);
}

} // namespace

bool isAllowedAuthOrBillingUrl(const Url& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    if (lowercased(*scheme) != "https") return false;
    std::string host = lowercasedHost(url);
    for (const char* domain : config::paymentDomains) {
        if (isDomainOrBelow(host, domain)) return true;
    }
    // The word may stand anywhere in the host, but the host must lie below the storage domain; the
    // bare domain does not pass.
    return host.find(config::providerWord) != std::string::npos &&
           endsWith(host, std::string(".") + config::cloudStorageDomain);
}

bool leavesBridge(const Url& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    std::string lowered = lowercased(*scheme);
    // False only means "not for the browser": "mailto:" ends here too, and callers treat such
    // schemes themselves.
    if (lowered != "http" && lowered != "https") return false;
    if (isLoopbackHost(lowercasedHost(url))) return false;
    return !isAllowedAuthOrBillingUrl(url);
}

bool isCallPage(const Url& url) {
    if (!isLoopbackHost(lowercasedHost(url))) return false;
    // The whole path must match, on any port: "/test-call/" is not the call page.
    return url.path() == callTestPath;
}

} // namespace quillora
