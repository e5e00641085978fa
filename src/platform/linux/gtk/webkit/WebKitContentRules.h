#pragma once
#include <webkit2/webkit2.h>
#include <filesystem>
#include <functional>
#include <string>

namespace quillora {

// Compiles content rule lists once per process and hands the compiled filter to everyone who
// asks for the same rules. Compiling runs in the background; `ready` is called on the main
// thread with the filter, or with none when the rules could not be compiled.
namespace webKitContentRules {

// Where compiled rule lists are kept; set once before the first request.
void setFolder(const std::filesystem::path& folder);
void request(const std::string& rules, std::function<void(WebKitUserContentFilter*)> ready);

} // namespace webKitContentRules
} // namespace quillora
