#pragma once
#include <array>

// Fixed configuration of the build: the vendor's addresses and the payment provider's domains.
namespace quillora::config {

inline constexpr const char* fallbackWebsite = "https://www.orvik.de";
inline constexpr const char* gitHubHost = "github.com";
inline constexpr const char* gitHubReleases = "/halvden-software-de/orvik-qes/releases/download/";

// Main web domain, network domain and content-delivery domain of the payment provider.
inline constexpr std::array<const char*, 3> paymentDomains = {"stripe.com", "stripe.network", "stripecdn.com"};
inline constexpr const char* providerWord = "stripe";
inline constexpr const char* cloudStorageDomain = "amazonaws.com";

} // namespace quillora::config
