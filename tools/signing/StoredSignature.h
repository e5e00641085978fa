#pragma once
#include <optional>
#include <string>

namespace codesign {

// The three files of a bundle's signature folder.
struct StoredSignature {
    std::string manifest;
    std::string signature;
    std::string publicKey;   // 32 raw bytes
};

// The signature folder of the bundle held open as `bundle`, and nothing else in it; none when the
// bundle is unsigned. With `rootOnly`, every file and folder read must be root's alone.
std::optional<StoredSignature> readSignature(int bundle, bool rootOnly = false);

// Why the bundle held open as `bundle` is not validly signed (its tree differs from the signed
// manifest, or the signature does not match the stored key); none when it is.
std::optional<std::string> signatureProblem(int bundle);

} // namespace codesign
