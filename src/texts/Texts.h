#pragma once
#include <initializer_list>
#include <map>
#include <string>

namespace quillora::Texts {

using Table = std::map<std::string, std::string>;

const Table& de();
const Table& en();
// The language of every lookup; fixed to "de".
const std::string& language();

// Text for `key` (language table, then German, then the key itself) with "{i}" replaced by argument i.
std::string get(const std::string& key, std::initializer_list<std::string> arguments = {});
// The same lookup for a given language code; `get` is this with `language()`.
std::string lookup(const std::string& language, const std::string& key,
                   std::initializer_list<std::string> arguments = {});

} // namespace quillora::Texts
