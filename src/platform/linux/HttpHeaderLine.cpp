#include "platform/linux/HttpHeaderLine.h"
#include <glib.h>
#include <cstdlib>

namespace quillora {

namespace {

std::string trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(blanks);
    return std::string(text.substr(start, end - start + 1));
}

} // namespace

HeaderLine readHeaderLine(std::string_view line) {
    HeaderLine read;
    if (line.starts_with("HTTP/")) {
        size_t space = line.find(' ');
        // Up to the line's end only: the bytes are not terminated.
        std::string rest = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
        read.status = std::atoi(rest.c_str());
        return read;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) read.field = {trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
    return read;
}

std::optional<unsigned long long> announcedLength(const std::string& value) {
    char* end = nullptr;
    unsigned long long length = std::strtoull(value.c_str(), &end, 10);
    if (end == value.c_str()) return std::nullopt;
    return length;
}

bool isField(const std::string& name, const char* wanted) {
    return g_ascii_strcasecmp(name.c_str(), wanted) == 0;
}

} // namespace quillora
