#pragma once
#include <string>

namespace quillora::server {

struct Reply {
    int status = 404;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::string contentDisposition;  // sent when not empty
};

// The answer to a GET of `path` (the request path without query).
Reply answer(const std::string& path);

} // namespace quillora::server
