#include "platform/LocalHttp.h"
#include <glib.h>
#include <utility>
#include "platform/LoopbackHost.h"
#include "platform/linux/HttpExchange.h"

namespace quillora {

namespace {

bool isLocalHttp(const Url& url) {
    auto scheme = url.scheme();
    auto host = url.host();
    return scheme && host && g_ascii_strcasecmp(scheme->c_str(), "http") == 0 && isLoopbackHost(*host);
}

} // namespace

LocalHttp::~LocalHttp() { stopAll(); }

LocalHttp& LocalHttp::shared() {
    static LocalHttp http;
    return http;
}

void LocalHttp::get(UrlRequest request, std::function<void(UrlResult)> completion) {
    // One thread per request, owning its copies, as the session's data tasks do.
    workers_.start([request = std::move(request), completion = std::move(completion)](std::stop_token stop) {
        UrlResult result;
        if (isLocalHttp(request.url)) {
            // The timeout counts for the whole exchange.
            UrlRequest whole = request;
            whole.timeoutKind = UrlRequest::Timeout::Total;
            result = httpExchange(whole, {.stop = stop});
        } else {
            result.error = "Not a plain HTTP address on this machine.";
        }
        // Stopped: whatever the completion would post could no longer run.
        if (stop.stop_requested()) return;
        if (completion) completion(std::move(result));
    });
}

int LocalHttp::runningTasks() const { return static_cast<int>(workers_.running()); }

void LocalHttp::stopAll() { workers_.stop(); }

} // namespace quillora
