#include "platform/UrlSession.h"
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include "platform/WorkerThreads.h"
#include "platform/linux/CurlLibrary.h"
#include "platform/linux/HttpHeaderLine.h"

namespace quillora {

namespace {

// A bounded request (one with a body limit) reads the body of any other answer than 200 only this
// far: an error page is dropped anyway, and one without end must not fill the memory or hold the
// transfer until its deadline.
constexpr std::uint64_t maxOtherBodyBytes = 64 * 1024;
// Headers of one transfer, redirects included; libcurl bounds a single line, not their number.
constexpr std::uint64_t maxHeaderBytes = 256 * 1024;

// Handles exist only once the library is loaded.
struct EasyCleanup {
    void operator()(CURL* handle) const { CurlLibrary::get()->easyCleanup(handle); }
};
struct HeaderListCleanup {
    void operator()(curl_slist* list) const { CurlLibrary::get()->slistFreeAll(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

// What one transfer collects while libcurl runs it.
struct Transfer {
    std::optional<std::uint64_t> limit;
    int statusCode = 0;  // of the response whose headers are being read
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::uint64_t received = 0;
    std::uint64_t otherReceived = 0;         // body bytes of answers other than 200
    std::uint64_t headerBytes = 0;
    std::optional<std::string> refused;      // why the answer was cut off other than at the limit
    std::optional<std::uint64_t> announced;  // of the 200 response
    bool exceededLimit = false;
    // Idle time-out: the longest wait for the next bytes (headers or body); zero when not used.
    std::chrono::steady_clock::duration idleLimit{};
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    bool idleExpired = false;
    std::stop_token stop;  // of the data task's thread, or the download's own; a plain send() has none
    const std::atomic<bool>* stopping = nullptr;  // the session's: set once it is stopped
    bool cancelled = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool deadlineExpired = false;
    // The stall rule's current window: when it began and the body's bytes then.
    std::optional<UrlRequest::Stall> stall;
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t windowBytes = 0;
    bool stalled = false;
    // A download writes the body here instead of into `body`.
    const UrlDownload* download = nullptr;
    int file = -1;
    std::optional<std::string> writeError;

    bool overLimit(std::uint64_t size) const { return statusCode == 200 && limit && size > *limit; }

    // libcurl reports the headers of every response it sees (redirects, 100 Continue); only the
    // last one counts, so each status line starts afresh.
    size_t header(const char* data, size_t size) {
        lastActivity = std::chrono::steady_clock::now();
        headerBytes += size;
        if (headerBytes > maxHeaderBytes) {
            refused = "The response's headers are larger than " + std::to_string(maxHeaderBytes) + " bytes.";
            return 0;
        }
        HeaderLine line = readHeaderLine(std::string_view(data, size));
        if (line.status) {
            headers.clear();
            announced.reset();
            statusCode = *line.status;
            return size;
        }
        if (line.field) {
            auto& [name, value] = *line.field;
            if (isField(name, "Content-Length")) {
                // Stop before the body when the announced length is already too large.
                auto length = announcedLength(value);
                if (length && overLimit(*length)) {
                    exceededLimit = true;
                    return 0;
                }
                if (length && statusCode == 200) announced = *length;
                // A body kept in memory is sized once from its announced length instead of growing
                // by doubling; without a limit only a modest announced length is trusted.
                if (length && statusCode == 200 && !download) {
                    std::uint64_t wanted = limit ? std::min<std::uint64_t>(*length, *limit) : *length;
                    if (limit || wanted <= (64u << 20)) body.reserve(wanted);
                }
            }
            headers.emplace_back(std::move(name), std::move(value));
        }
        return size;
    }

    size_t write(const char* data, size_t size) {
        lastActivity = std::chrono::steady_clock::now();
        if (statusCode != 200 && limit) {
            otherReceived += size;
            if (otherReceived > maxOtherBodyBytes) {
                refused = "The answer with status " + std::to_string(statusCode) + " is longer than " +
                          std::to_string(maxOtherBodyBytes) + " bytes.";
                return 0;
            }
        }
        if (overLimit(received + size)) {
            exceededLimit = true;
            return 0;
        }
        if (!download) {
            body.append(data, size);
            received += size;
            return size;
        }
        // Only the answer itself goes to the file, not the body of an error page.
        if (statusCode != 200) return size;
        if (!writeAll(data, size)) return 0;
        received += size;
        if (download->onBytes) download->onBytes(std::string_view(data, size));
        if (download->onProgress) download->onProgress(received, announced);
        return size;
    }

    bool writeAll(const char* data, size_t size) {
        while (size > 0) {
            ssize_t written = ::write(file, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                writeError = "Cannot write " + download->file.string() + ": " + std::strerror(errno);
                return false;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* transfer) {
    return static_cast<Transfer*>(transfer)->header(data, size * count);
}

size_t onWrite(char* data, size_t size, size_t count, void* transfer) {
    return static_cast<Transfer*>(transfer)->write(data, size * count);
}

// libcurl calls this at least once a second, also while nothing arrives; a non-zero answer aborts
// the transfer.
int onProgress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(data);
    if (transfer->stopping->load() || transfer->stop.stop_requested()) {
        transfer->cancelled = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    if (transfer->deadline && now > *transfer->deadline) {
        transfer->deadlineExpired = true;
        return 1;
    }
    if (transfer->stall && now - transfer->windowStart >= std::chrono::duration<double>(transfer->stall->seconds)) {
        if (received - transfer->windowBytes < static_cast<curl_off_t>(transfer->stall->bytes)) {
            transfer->stalled = true;
            return 1;
        }
        transfer->windowStart = now;
        transfer->windowBytes = received;
    }
    if (transfer->idleLimit == std::chrono::steady_clock::duration::zero()) return 0;
    if (now - transfer->lastActivity <= transfer->idleLimit) return 0;
    transfer->idleExpired = true;
    return 1;
}

UrlResult perform(const UrlRequest& request, Transfer& transfer) {
    UrlResult result;
    const char* unavailable = nullptr;
    const CurlLibrary* api = CurlLibrary::get(&unavailable);
    if (!api) {
        result.error = std::string("The HTTP library is missing: ") + unavailable + ".";
        return result;
    }
    Easy handle(api->easyInit());
    if (!handle) {
        result.error = "The HTTP library could not start a request.";
        return result;
    }
    CURL* curl = handle.get();
    char errorText[CURL_ERROR_SIZE] = {0};
    transfer.limit = request.maxBodyBytes;

    api->easySetopt(curl, CURLOPT_URL, request.url.string().c_str());
    api->easySetopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Worker threads must not use signals for name-resolution time-outs.
    api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect can never lead to a file, FTP or any other scheme. Redirects are followed only once
    // the library has taken these limits: one it refuses (a libcurl too old for the setting) stops
    // the request before it starts.
    if (api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        api->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        api->easySetopt(curl, CURLOPT_MAXREDIRS, 20L) != CURLE_OK ||
        api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) {
        result.error = "The HTTP library cannot restrict the request to http and https.";
        return result;
    }
    // An inherited http_proxy must not carry the probes of the local server; other proxy use stays
    // as the environment says.
    api->easySetopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    api->easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    api->easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
    api->easySetopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    api->easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Large bodies (packages) arrive in fewer, larger pieces.
    if (request.maxBodyBytes && *request.maxBodyBytes > (16u << 20))
        api->easySetopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);

    long milliseconds = std::max(1L, static_cast<long>(std::llround(request.timeout * 1000)));
    api->easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    if (request.timeoutKind == UrlRequest::Timeout::Total) {
        api->easySetopt(curl, CURLOPT_TIMEOUT_MS, milliseconds);
    } else {
        // The transfer ends when no byte arrives for the whole period, or at the deadline.
        // (libcurl's own low-speed check measures in whole seconds and misjudges short periods.)
        transfer.idleLimit = std::chrono::milliseconds(milliseconds);
    }
    if (request.deadline) {
        auto limit = std::chrono::milliseconds(std::max(1LL, std::llround(*request.deadline * 1000)));
        transfer.deadline = std::chrono::steady_clock::now() + limit;
    }
    if (request.stall) {
        transfer.stall = request.stall;
        transfer.windowStart = std::chrono::steady_clock::now();
    }
    // Idle time-out, deadline, stall, and also how a transfer in flight at quit is abandoned.
    api->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    api->easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);

    HeaderList headers;
    if (request.ignoreCache) {
        curl_slist* list = api->slistAppend(nullptr, "Cache-Control: no-cache");
        list = api->slistAppend(list, "Pragma: no-cache");
        headers.reset(list);
        api->easySetopt(curl, CURLOPT_HTTPHEADER, list);
    }

    CURLcode code = api->easyPerform(curl);

    auto response = [&] {
        char* effective = nullptr;
        api->easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        auto finalUrl = effective ? Url::parse(effective) : std::nullopt;
        UrlResponse answer{0, finalUrl.value_or(request.url), {}, std::nullopt};
        long status = 0;
        api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        answer.statusCode = static_cast<int>(status);
        answer.headers = transfer.headers;
        curl_off_t length = -1;
        api->easyGetinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) answer.expectedLength = static_cast<std::uint64_t>(length);
        return answer;
    };

    result.receivedBytes = transfer.received;
    if (transfer.writeError) {
        result.error = *transfer.writeError;
        return result;
    }
    if (transfer.refused) {
        result.response = response();
        result.error = *transfer.refused;
        return result;
    }
    if (transfer.exceededLimit) {
        result.exceededLimit = true;
        result.response = response();
        result.error = "The response is larger than " + std::to_string(*request.maxBodyBytes) + " bytes.";
        return result;
    }
    if (transfer.cancelled) {
        result.error = "The request was cancelled.";
        return result;
    }
    if (transfer.deadlineExpired) {
        char text[96];
        std::snprintf(text, sizeof text, "The transfer did not end within %g seconds.", *request.deadline);
        result.deadlineExpired = true;
        result.error = text;
        return result;
    }
    if (transfer.stalled) {
        char text[128];
        std::snprintf(text, sizeof text, "Fewer than %llu bytes arrived in %g seconds.",
                      static_cast<unsigned long long>(request.stall->bytes), request.stall->seconds);
        result.stalled = true;
        result.error = text;
        return result;
    }
    if (transfer.idleExpired) {
        char text[96];
        std::snprintf(text, sizeof text, "No data arrived for %g seconds.", request.timeout);
        result.error = text;
        return result;
    }
    if (code != CURLE_OK) {
        result.error = errorText[0] ? std::string(errorText) : std::string(api->easyStrerror(code));
        return result;
    }
    result.response = response();
    if (!transfer.download) result.data = std::move(transfer.body);
    return result;
}

} // namespace

UrlSession::UrlSession() = default;

UrlSession::~UrlSession() { stopAll(); }

UrlSession& UrlSession::shared() {
    static UrlSession session;
    return session;
}

UrlResult UrlSession::send(const UrlRequest& request) {
    Transfer transfer;
    transfer.stopping = &stopping_;
    return perform(request, transfer);
}

UrlResult UrlSession::download(const UrlRequest& request, const UrlDownload& to) {
    Transfer transfer;
    transfer.stopping = &stopping_;
    transfer.stop = to.stop;
    transfer.download = &to;
    // O_NOFOLLOW: a symlink planted at the name must not send the body elsewhere.
    transfer.file = ::open(to.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (transfer.file < 0) {
        UrlResult result;
        result.error = "Cannot write " + to.file.string() + ": " + std::strerror(errno);
        return result;
    }
    UrlResult result = perform(request, transfer);
    if (::close(transfer.file) != 0 && !result.error)
        result.error = "Cannot write " + to.file.string() + ": " + std::strerror(errno);
    return result;
}

void UrlSession::dataTask(UrlRequest request, std::function<void(UrlResult)> completion) {
    // One thread per request: it owns its copies, so nothing dangles when the caller goes away.
    workers_.start([this, request = std::move(request), completion = std::move(completion)](std::stop_token stop) {
        Transfer transfer;
        transfer.stop = stop;
        transfer.stopping = &stopping_;
        UrlResult result = perform(request, transfer);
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
