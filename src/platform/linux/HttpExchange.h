#pragma once
#include <atomic>
#include <stop_token>
#include "platform/UrlSession.h"

namespace quillora {

// How one exchange runs; the two front ends (UrlSession, LocalHttp) differ only in these.
struct HttpExchangeRules {
    bool followRedirects = false;   // to http and https addresses only, up to 20 hops
    // Hosts other than this machine's loopback names go through the proxy GLib's default resolver
    // names (the environment's http_proxy, https_proxy and no_proxy, or the desktop's settings);
    // loopback hosts never do.
    bool proxyForOtherHosts = false;
    const UrlDownload* download = nullptr;  // the body of a 200 answer goes to its file
    std::stop_token stop{};                 // the transfer is abandoned once it asks
    const std::atomic<bool>* stopping = nullptr;  // likewise, once it is set
};

// One GET over libsoup on the calling thread, which it blocks: the exchange runs on a main context
// of its own, so any thread may call it, but never the main thread.
UrlResult httpExchange(const UrlRequest& request, const HttpExchangeRules& rules);

} // namespace quillora
