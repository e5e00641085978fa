/*
 * Changes environment variables and, on destruction, puts back what saved_ holds for each name.
 */
#include "support/ScopedEnvironment.h"
#include <cstdlib>

namespace quillora::test {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

} // namespace

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) put(name, value);
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change saves: with 1 in place, setting 2 and then 3 still restores 1.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    put(name, value);
}

} // namespace quillora::test
