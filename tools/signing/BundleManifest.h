#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

namespace codesign {

// The folder inside Contents that holds the signature; it is not part of what is signed.
inline constexpr const char* signatureFolder = "_CodeSignature";
inline constexpr const char* manifestFile = "CodeResources";
inline constexpr const char* signatureFile = "CodeSignature";
inline constexpr const char* publicKeyFile = "PublicKey";

// What makes a bundle unsignable or invalid, in words for the command line.
struct BundleProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The manifest of everything below Contents except the signature folder: one line per entry with
// its type, mode, SHA-256 (files) or target (symlinks) and path, sorted by path. Equal trees give
// equal text. Throws BundleProblem for an entry that is no regular file, folder or symlink, for a
// symlink that is absolute or leads out of the bundle, and for anything beside Contents.
std::string manifestOf(const std::filesystem::path& bundle);
// The same for a bundle folder held open (O_RDONLY | O_DIRECTORY); nothing is looked up by path.
std::string manifestOf(int bundle);

} // namespace codesign
