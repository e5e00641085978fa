#pragma once
#include <functional>
#include "platform/UrlSession.h"
#include "platform/WorkerThreads.h"

namespace quillora {

// Plain-HTTP GETs to a server on this machine (a loopback address), for the probes of the local
// practice server: the session's exchange without its redirects and proxies. Like it, they go
// through the HTTP library the web engine has already loaded, so the launch's probes load no
// library while the engine's threads start. No proxy is asked, no redirect is followed, nothing is
// cached; the timeout counts for the whole exchange.
class LocalHttp {
public:
    LocalHttp() = default;
    // As stopAll().
    ~LocalHttp();
    LocalHttp(const LocalHttp&) = delete;
    LocalHttp& operator=(const LocalHttp&) = delete;

    // The completion runs once on a worker thread, never the main thread; not at all once
    // stopAll() has been called. Any address but http on a loopback host is refused with an error.
    void get(UrlRequest request, std::function<void(UrlResult)> completion);
    // Requests whose completion has not yet returned.
    int runningTasks() const;
    // Every request in flight is abandoned and its thread joined; later requests never start.
    void stopAll();

    // The application's own, stopped at quit.
    static LocalHttp& shared();

private:
    WorkerThreads workers_;
};

} // namespace quillora
