/*
 * Feeds bytes through an OpenSSL digest context and gives the result as lowercase hex. The
 * constructor starts the digest, update() may then be called repeatedly with consecutive pieces,
 * and hex() finishes it and starts the next, so bytes added afterwards belong to a new digest.
 */
#include "platform/Sha256.h"
#include <openssl/evp.h>
#include "platform/Cleanup.h"
#include "platform/PlatformError.h"

namespace quillora {

struct Sha256::State {
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
        throw PlatformError("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context.get(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: byte 0x3a gives "3" then "a", so 32 digest bytes become 64
        // characters.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    // Ready for a fresh digest, so a second call never reads a finished context.
    EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
    return text;
}

std::string Sha256::hexOf(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

} // namespace quillora
