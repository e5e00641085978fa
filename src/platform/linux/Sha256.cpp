#include "platform/Sha256.h"
#include <gcrypt.h>
#include <mutex>
#include "platform/PlatformError.h"

namespace quillora {

// libgcrypt rather than OpenSSL: the web engine has loaded it already, so hashing maps no library
// of its own at launch, and it is as fast (it uses the processor's SHA instructions).
namespace {

bool libraryReady() {
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // The engine may have initialised the library already; checking the version again is how
        // a second user joins in, and finishing twice is allowed.
        if (!gcry_check_version(GCRYPT_VERSION)) return;
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        ready = true;
    });
    return ready;
}

} // namespace

struct Sha256::State {
    gcry_md_hd_t handle = nullptr;
    ~State() {
        if (handle) gcry_md_close(handle);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!libraryReady() || gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0) != 0)
        throw PlatformError("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { gcry_md_write(state_->handle, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
    const unsigned char* digest = gcry_md_read(state_->handle, GCRY_MD_SHA256);
    const unsigned int length = gcry_md_get_algo_dlen(GCRY_MD_SHA256);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    // Ready for a fresh digest, so a second call never reads a finished one.
    gcry_md_reset(state_->handle);
    return text;
}

std::string Sha256::hexOf(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

} // namespace quillora
