#pragma once
#include <string>
#include <vector>
#include "platform/Url.h"

namespace quillora {

// The files among the URIs of a dropped text/uri-list, as addresses of local paths: a file on
// another host, a web link and anything that names no file are left out. Pure GLib, so that it
// can be fuzzed apart from the drag that delivers it.
std::vector<Url> droppedFileUrls(const std::vector<std::string>& uris);

} // namespace quillora
