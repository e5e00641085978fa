#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillora {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;  // ordered: keys are written ascending

// A property-list value: string, boolean, integer, real, array or dictionary.
struct PlistValue {
    std::variant<std::string, bool, std::int64_t, double, PlistArray, PlistDict> value;

    PlistValue(const char* s) : value(std::string(s)) {}
    PlistValue(std::string s) : value(std::move(s)) {}
    PlistValue(bool b) : value(b) {}
    PlistValue(int i) : value(static_cast<std::int64_t>(i)) {}
    PlistValue(std::int64_t i) : value(i) {}
    PlistValue(double d) : value(d) {}
    PlistValue(PlistArray a) : value(std::move(a)) {}
    PlistValue(PlistDict d) : value(std::move(d)) {}

    bool operator==(const PlistValue&) const = default;
};

namespace plist {
// XML property list, version 1.0, UTF-8; equal content gives equal bytes. None when it cannot be written.
std::optional<std::string> toXml(const PlistValue& value);
// Reads XML or binary property lists; none when the bytes are neither, or when the list is too
// large or deep to be one of ours or holds a string with a NUL byte.
std::optional<PlistValue> parse(const std::string& bytes);
// The same for a file; a file too large to be a list of ours is not read at all.
std::optional<PlistValue> readFile(const std::filesystem::path& file);
} // namespace plist

} // namespace quillora
