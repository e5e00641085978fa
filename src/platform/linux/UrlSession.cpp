#include "platform/UrlSession.h"
#include "platform/linux/HttpExchange.h"

namespace quillora {

UrlSession::UrlSession() = default;

UrlSession::~UrlSession() { stopAll(); }

UrlSession& UrlSession::shared() {
    static UrlSession session;
    return session;
}

UrlResult UrlSession::send(const UrlRequest& request) {
    return httpExchange(request, {.followRedirects = true, .proxyForOtherHosts = true, .stopping = &stopping_});
}

UrlResult UrlSession::download(const UrlRequest& request, const UrlDownload& to) {
    return httpExchange(request, {.followRedirects = true,
                                  .proxyForOtherHosts = true,
                                  .download = &to,
                                  .stop = to.stop,
                                  .stopping = &stopping_});
}

void UrlSession::dataTask(UrlRequest request, std::function<void(UrlResult)> completion) {
    // One thread per request: it owns its copies, so nothing dangles when the caller goes away.
    workers_.start([this, request = std::move(request), completion = std::move(completion)](std::stop_token stop) {
        UrlResult result = httpExchange(
            request, {.followRedirects = true, .proxyForOtherHosts = true, .stop = stop, .stopping = &stopping_});
        // Stopped: whatever the completion would post could no longer run.
        if (stop.stop_requested() || stopping_.load()) return;
        if (completion) completion(std::move(result));
    });
}

int UrlSession::runningTasks() const { return static_cast<int>(workers_.running()); }

void UrlSession::stopAll() {
    stopping_.store(true);
    workers_.stop();
}

} // namespace quillora
