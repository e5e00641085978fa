// Any bytes as a redirect's Location from a fixed address: where the session would go next is an
// http or https address with a host that reads back as itself, or nowhere.
#include "FuzzSupport.h"
#include "platform/Url.h"
#include "platform/linux/RedirectTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quillora::Url from = *quillora::Url::parse("http://127.0.0.1:8765/a/b?x=1");
    std::string location = fuzz::bytes(data, size);
    auto next = quillora::redirectTarget(from, location);
    if (!next) return 0;
    auto scheme = next->scheme();
    if (!scheme || (*scheme != "http" && *scheme != "https") || !next->host()) fuzz::fail();
    auto again = quillora::Url::parse(next->string());
    if (!again || !(*again == *next)) fuzz::fail();
    return 0;
}
