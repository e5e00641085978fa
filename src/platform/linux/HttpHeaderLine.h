#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillora {

// One line of a response's head as libcurl hands it over, read without the library: a status line
// ("HTTP/...") starts a new response; a line with a colon is a field (name and value without the
// blanks around them); anything else (the empty line ending the head) is neither.
struct HeaderLine {
    std::optional<int> status;   // of a status line; 0 when it names no number
    std::optional<std::pair<std::string, std::string>> field;
};
HeaderLine readHeaderLine(std::string_view line);

// The length a Content-Length field's value announces, read as libcurl's callers do (leading
// digits); none when it starts with none.
std::optional<unsigned long long> announcedLength(const std::string& value);

// Whether a field's name is `wanted`, ignoring ASCII case.
bool isField(const std::string& name, const char* wanted);

} // namespace quillora
