#pragma once
#include <array>

// Fixed configuration of the build: the vendor's addresses, the payment provider's domains and the
// application's own names. Every folder may include it; it includes nothing of the application.
namespace quillora::config {

inline constexpr const char* fallbackWebsite = "https://www.orvik.de";
inline constexpr const char* gitHubHost = "github.com";
inline constexpr const char* gitHubReleases = "/halvden-software-de/orvik-qes/releases/download/";

// Main web domain, network domain and content-delivery domain of the payment provider.
inline constexpr std::array<const char*, 3> paymentDomains = {"stripe.com", "stripe.network", "stripecdn.com"};
inline constexpr const char* providerWord = "stripe";
inline constexpr const char* cloudStorageDomain = "amazonaws.com";

} // namespace quillora::config

namespace quillora {

// Identifier used when the bundle reports none.
inline constexpr const char* fallbackBundleIdentifier = "de.orvik.quillora";

// The application's coloured icon among the bundle's resources (the tray glyph is MenuIcon.svg).
inline constexpr const char* applicationIconFile = "AppIcon.svg";

} // namespace quillora
