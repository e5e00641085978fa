// Any bytes as the update manifest: an offer or none, never a crash.
#include "FuzzSupport.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include "update/Updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto offer = quillora::Updater::parse(bytes, {"www.orvik.de", "127.0.0.1"}, "1.0.0");
    // An offer names a package address that is a URL like any other.
    if (offer && !quillora::Url::parse(offer->url.string())) __builtin_trap();
    return 0;
}
