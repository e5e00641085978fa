// Any text as an address handed to the send tool: only an absolute local path without a NUL comes
// out, and that path's own address names it again.
#include "FuzzSupport.h"
#include "platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = quillora::Url::parse(fuzz::bytes(data, size));
    if (!url) return 0;
    auto path = url->localFilePath();
    if (!path) return 0;
    if (!url->isFile() || !path->is_absolute() || path->string().find('\0') != std::string::npos) fuzz::fail();
    if (quillora::Url::fromFilePath(*path).localFilePath() != path) fuzz::fail();
    return 0;
}
