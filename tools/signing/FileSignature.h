#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace codesign {

// Detached signatures over whole files (the Debian package of a release): 128 lower-case
// hexadecimal digits of an Ed25519 signature, made with the key that signs the bundles.

std::string toHex(const std::string& bytes);
// None unless `text` is exactly 128 hexadecimal digits, optionally followed by one line feed.
std::optional<std::string> signatureFromHex(const std::string& text);

// Signs FILE with the key in `keyFile` and writes FILE.sig.
void signFile(const std::filesystem::path& file, const std::filesystem::path& keyFile);

} // namespace codesign
