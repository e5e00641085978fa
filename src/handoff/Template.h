#pragma once
#include <map>
#include <string>
#include <string_view>

// The items the shell integration writes are template files (src/handoff/templates) with slots
// written @NAME@, filled with values that the caller has already quoted for the item's format.
namespace quillora::Template {

// Every slot replaced by its value; values are inserted as they are, so a value that holds "@X@"
// is never filled in turn. A slot without a value stays as written.
std::string fill(std::string_view text, const std::map<std::string, std::string>& values);

} // namespace quillora::Template
