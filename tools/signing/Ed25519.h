#pragma once
#include <openssl/evp.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include "platform/Cleanup.h"

namespace codesign {

struct KeyProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A private key read from a PEM file; only Ed25519 keys are accepted.
class SigningKey {
public:
    explicit SigningKey(const std::filesystem::path& pemFile);

    std::string sign(const std::string& message) const;   // 64 bytes
    std::string publicKey() const;                        // 32 raw bytes

private:
    quillora::Owned<EVP_PKEY, EVP_PKEY_free> key_;
};

// True only when `signature` is a valid Ed25519 signature of `message` by the raw 32-byte key.
bool verify(const std::string& publicKey, const std::string& message, const std::string& signature);

// The key's fingerprint: the 64 upper-case hexadecimal digits of SHA-256 of the raw key.
std::string fingerprintOf(const std::string& publicKey);
// The team a key is shown as: the first 10 digits of its fingerprint. Only for display: 40 bits are
// within reach of a search for another key with the same team.
std::string teamOf(const std::string& publicKey);

// 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

} // namespace codesign
