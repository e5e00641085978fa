#include "Ed25519.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include "platform/Sha256.h"

namespace codesign {

namespace {

using File = quillora::Owned<FILE, std::fclose>;
using DigestContext = quillora::Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Key = quillora::Owned<EVP_PKEY, EVP_PKEY_free>;

} // namespace

SigningKey::SigningKey(const std::filesystem::path& pemFile) {
    File file(std::fopen(pemFile.c_str(), "rb"));
    if (!file) throw KeyProblem("cannot read the key " + pemFile.string());
    key_.reset(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    // A failed PEM read leaves entries in OpenSSL's per-thread error queue; emptying it before the
    // throw keeps them from being taken for a later call's error.
    ERR_clear_error();
    if (!key_) throw KeyProblem("no PEM private key in " + pemFile.string());
    if (EVP_PKEY_get_id(key_.get()) != EVP_PKEY_ED25519)
        throw KeyProblem("the key in " + pemFile.string() + " is no Ed25519 key");
}

std::string SigningKey::sign(const std::string& message) const {
    DigestContext context(EVP_MD_CTX_new());
    unsigned char signature[64];
    // Goes in as the buffer's capacity and comes back as the length written, which sets the length
    // of the result.
    size_t size = sizeof signature;
    // Ed25519 signs the whole message in one call; there is no streaming form.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        ERR_clear_error();
        throw KeyProblem("signing failed");
    }
    return std::string(reinterpret_cast<char*>(signature), size);
}

std::string SigningKey::publicKey() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1 || size != sizeof raw) {
        ERR_clear_error();
        throw KeyProblem("cannot read the public key");
    }
    return std::string(reinterpret_cast<char*>(raw), size);
}

bool verify(const std::string& publicKey, const std::string& message, const std::string& signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    Key key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    DigestContext context(EVP_MD_CTX_new());
    // The chain stops at the first failure, so a null key or context is not passed on.
    // `EVP_DigestVerify` can return a negative value as well as 0, hence the comparison with 1
    // instead of a truth test.
    bool valid = key && context &&
                 EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                 EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size()) == 1;
    ERR_clear_error();
    return valid;
}

std::string fingerprintOf(const std::string& publicKey) {
    std::string digits = quillora::Sha256::hexOf(publicKey);
    std::transform(digits.begin(), digits.end(), digits.begin(), [](unsigned char c) { return std::toupper(c); });
    return digits;
}

std::string teamOf(const std::string& publicKey) { return fingerprintOf(publicKey).substr(0, 10); }

std::string sha256Hex(const std::string& bytes) { return quillora::Sha256::hexOf(bytes); }

} // namespace codesign
