#pragma once
#include "platform/Url.h"

namespace quillora {

// Base address of the local practice server.
const Url& pageURL();
// A page below that address; `path` is a plain relative path such as "v1/onboarding".
Url pageURL(const std::string& path);
// Name by which a second copy asks the running copy to come forward.
inline constexpr const char* openNote = "de.orvik.quillora.open";
// Identifier used when the bundle reports none.
inline constexpr const char* fallbackBundleIdentifier = "de.orvik.quillora";

// The application's coloured icon among the bundle's resources (the tray glyph is MenuIcon.svg).
inline constexpr const char* applicationIconFile = "AppIcon.svg";

} // namespace quillora
