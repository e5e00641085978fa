#pragma once
#include <httplib.h>

namespace quillora::test {

// Stopping a server waits until every kept-alive connection has timed out (5 s); the web engine
// keeps its open, so a test server closes each connection after one answer.
inline void closeEachConnectionAfterOneAnswer(httplib::Server& server) { server.set_keep_alive_max_count(1); }

}  // namespace quillora::test
