// Any text as a URL, and any text appended to it as a path component.
#include "FuzzSupport.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // A line break splits the input into the URL and the component to append.
    std::size_t split = input.find('\n');
    std::string text = input.substr(0, split);
    std::string component = split == std::string::npos ? "x" : input.substr(split + 1);

    auto url = quillora::Url::parse(text);
    if (!url) return 0;
    (void)url->scheme();
    (void)url->host();
    (void)url->port();
    (void)url->user();
    (void)url->password();
    (void)url->hasQuery();
    (void)url->hasFragment();
    (void)url->path();
    if (url->isFile()) (void)url->filePath();
    if (auto joined = url->appendingPathComponent(component)) {
        // A joined URL is a URL like any other.
        if (!quillora::Url::parse(joined->string())) __builtin_trap();
        (void)joined->path();
    }
    return 0;
}
