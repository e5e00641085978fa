#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/Url.h"
#include "platform/WorkerThreads.h"

namespace quillora {

struct UrlRequest {
    Url url;
    enum class Timeout { Total, Idle };
    double timeout = 60;                              // seconds
    Timeout timeoutKind = Timeout::Total;            // Idle: the longest wait for the next bytes
    bool ignoreCache = false;                         // reload from the source
    std::optional<std::uint64_t> maxBodyBytes{};     // stop once the announced length or the body exceeds it
    std::optional<double> deadline{};                 // seconds for the whole transfer, on top of `timeout`
    // A stall: fewer than `bytes` of the body in `seconds`, window after window. A slow line that
    // still moves goes on; a server that trickles is ended.
    struct Stall {
        double seconds;
        std::uint64_t bytes;
    };
    std::optional<Stall> stall{};
};

// Where a download puts the body of a 200 response, and whom it tells as the bytes arrive.
struct UrlDownload {
    std::filesystem::path file{};                     // created afresh; never a symlink that is followed
    std::function<void(std::string_view)> onBytes{};  // each piece once it is written
    // Bytes of the body so far and the announced length, after each piece.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> expected)> onProgress{};
    std::stop_token stop{};                           // the transfer is abandoned once it asks
};

struct UrlResponse {
    int statusCode = 0;
    Url url;                                          // final address after redirects
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::uint64_t> expectedLength;
};

struct UrlResult {
    std::optional<UrlResponse> response;             // every http(s) answer is an HTTP response
    std::optional<std::string> data;                 // none when the transfer failed
    std::optional<std::string> error;                // description of a transport failure
    bool exceededLimit = false;                       // stopped at maxBodyBytes (response is set)
    bool deadlineExpired = false;                     // stopped at the request's deadline
    bool stalled = false;                             // stopped by the request's stall rule
    std::uint64_t receivedBytes = 0;                  // of the body, also when the transfer failed
};

// HTTP(S) over libsoup, which the web engine has loaded already: redirects followed (http and
// https only), no proxy for loopback hosts, the desktop's proxy for any other.
// A session owns the threads of its data tasks; the application has one (shared()), and whoever
// is given a session uses that one, so a test can stop a session of its own.
class UrlSession {
public:
    UrlSession();
    // As stopAll().
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    // The completion runs once on a worker thread of the session, never the main thread; not at
    // all once stopAll() has been called.
    void dataTask(UrlRequest request, std::function<void(UrlResult)> completion);
    // Blocks the calling thread; never call on the main thread.
    UrlResult send(const UrlRequest& request);
    // As send, but the body goes to `to.file` as it arrives instead of into memory: `data` stays
    // none. Blocks the calling thread; never call on the main thread.
    UrlResult download(const UrlRequest& request, const UrlDownload& to);
    // Data tasks whose completion has not yet returned. A queue that completions post to must
    // outlive them: a test platform waits for these before it goes away.
    int runningTasks() const;
    // Every transfer in flight (also of send()) is abandoned, the session's threads are joined,
    // and later data tasks never start.
    void stopAll();

    // The application's session, stopped at quit.
    static UrlSession& shared();

private:
    // Set once stopped: every transfer still running ends at its next progress call.
    std::atomic<bool> stopping_{false};
    WorkerThreads workers_;
};

} // namespace quillora
