// Any bytes as one line of an HTTP response's head, as libcurl hands the lines to the session: a
// status line, a field with its name and value trimmed, or neither.
#include "FuzzSupport.h"
#include "platform/linux/HttpHeaderLine.h"

namespace {

bool trimmed(const std::string& text) {
    const std::string blanks = " \t\r\n";
    return text.empty() || (blanks.find(text.front()) == std::string::npos && blanks.find(text.back()) == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line = fuzz::bytes(data, size);
    quillora::HeaderLine read = quillora::readHeaderLine(line);
    if (read.status && read.field) fuzz::fail();
    if (read.status && !line.starts_with("HTTP/")) fuzz::fail();
    if (read.field) {
        const auto& [name, value] = *read.field;
        if (!trimmed(name) || !trimmed(value) || name.find(':') != std::string::npos) fuzz::fail();
        if (quillora::isField(name, "Content-Length")) (void)quillora::announcedLength(value);
    }
    return 0;
}
