/*
 * Signs and verifies byte strings with Ed25519 through OpenSSL, and derives the short team name
 * from a public key. A SigningKey loads its private key once and holds it until destruction;
 * verify needs only the raw public key. Failures around a SigningKey throw KeyProblem, while
 * verify answers false, and OpenSSL's error queue is emptied so that no stale entry reaches a
 * later call.
 */
#include "Ed25519.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include "platform/Sha256.h"

namespace codesign {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

} // namespace

SigningKey::SigningKey(const std::filesystem::path& pemFile) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(pemFile.c_str(), "rb"));
    if (!file) throw KeyProblem("cannot read the key " + pemFile.string());
    key_ = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    ERR_clear_error();
    if (!key_) throw KeyProblem("no PEM private key in " + pemFile.string());
    // The PEM reader accepts other key types too, so the type is checked here. The key must be
    // freed by hand before the throw, because the destructor does not run when a constructor
    // fails.
    if (EVP_PKEY_get_id(key_) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key_);
        key_ = nullptr;
        throw KeyProblem("the key in " + pemFile.string() + " is no Ed25519 key");
    }
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_);
}

std::string SigningKey::sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    // Goes in as the room in the buffer and comes back as the length written.
    size_t size = sizeof signature;
    // Ed25519 signs the whole message in one call; there is no streaming form.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1 ||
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
    if (EVP_PKEY_get_raw_public_key(key_, raw, &size) != 1 || size != sizeof raw) {
        ERR_clear_error();
        throw KeyProblem("cannot read the public key");
    }
    return std::string(reinterpret_cast<char*>(raw), size);
}

bool verify(const std::string& publicKey, const std::string& message, const std::string& signature) {
    // Raw sizes only: a signature in hex would have 128 characters and is refused here.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // OpenSSL can report failure as 0 or as a negative number, so only exactly 1 counts as valid.
    bool valid = key && context &&
                 EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                 EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size()) == 1;
    ERR_clear_error();
    return valid;
}

// Keeps the first ten characters of the key's SHA-256 in hex, in capitals: a digest starting
// "3fa9c07b12e4" gives "3FA9C07B12".
std::string teamOf(const std::string& publicKey) {
    std::string team = quillora::Sha256::hexOf(publicKey).substr(0, 10);
    std::transform(team.begin(), team.end(), team.begin(), [](unsigned char c) { return std::toupper(c); });
    return team;
}

std::string sha256Hex(const std::string& bytes) { return quillora::Sha256::hexOf(bytes); }

} // namespace codesign
