#include "platform/UrlSession.h"
#include <sys/mman.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <thread>

namespace quillora {

namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

// What one transfer collects while libcurl runs it.
struct Transfer {
    std::optional<std::uint64_t> limit;
    int statusCode = 0;  // of the response whose headers are being read
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool exceededLimit = false;
    // Idle time-out: the longest wait for the next bytes (headers or body); zero when not used.
    std::chrono::steady_clock::duration idleLimit{};
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    bool idleExpired = false;

    bool overLimit(std::uint64_t size) const { return statusCode == 200 && limit && size > *limit; }

    // libcurl reports the headers of every response it sees (redirects, 100 Continue); only the
    // last one counts, so each status line starts afresh.
    size_t header(const char* data, size_t size) {
        lastActivity = std::chrono::steady_clock::now();
        std::string line(data, size);
        if (line.rfind("HTTP/", 0) == 0) {
            headers.clear();
            size_t space = line.find(' ');
            statusCode = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
            return size;
        }
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = trimmed(line.substr(0, colon));
            std::string value = trimmed(line.substr(colon + 1));
            if (curl_strequal(name.c_str(), "Content-Length")) {
                // Stop before the body when the announced length is already too large.
                char* end = nullptr;
                unsigned long long announced = std::strtoull(value.c_str(), &end, 10);
                if (end != value.c_str() && overLimit(announced)) {
                    exceededLimit = true;
                    return 0;
                }
                // Hold a package in memory once: no growth by doubling.
                if (end != value.c_str() && statusCode == 200) {
                    std::uint64_t wanted = limit ? std::min<std::uint64_t>(announced, *limit) : announced;
                    if (limit || wanted <= (64u << 20)) reserveBody(wanted);
                }
            }
            headers.emplace_back(std::move(name), std::move(value));
        }
        return size;
    }

    // Writing a few hundred MiB into fresh memory costs a page fault per 4 KiB page; large pages
    // cut that by a factor of 512 and decide how fast a package download can go.
    void reserveBody(std::uint64_t size) {
        body.reserve(size);
        constexpr std::uintptr_t hugePage = 2u << 20;
        if (size < 4 * hugePage) return;
        auto begin = (reinterpret_cast<std::uintptr_t>(body.data()) + hugePage - 1) & ~(hugePage - 1);
        auto end = (reinterpret_cast<std::uintptr_t>(body.data()) + body.capacity()) & ~(hugePage - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }

    size_t write(const char* data, size_t size) {
        lastActivity = std::chrono::steady_clock::now();
        if (overLimit(body.size() + size)) {
            exceededLimit = true;
            return 0;
        }
        body.append(data, size);
        return size;
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* transfer) {
    return static_cast<Transfer*>(transfer)->header(data, size * count);
}

size_t onWrite(char* data, size_t size, size_t count, void* transfer) {
    return static_cast<Transfer*>(transfer)->write(data, size * count);
}

// libcurl calls this at least once a second, also while nothing arrives.
int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(data);
    if (std::chrono::steady_clock::now() - transfer->lastActivity <= transfer->idleLimit) return 0;
    transfer->idleExpired = true;
    return 1;
}

} // namespace

UrlResult UrlSession::send(const UrlRequest& request) {
    initializeCurlOnce();
    UrlResult result;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        result.error = "The HTTP library could not start a request.";
        return result;
    }
    CURL* curl = handle.get();
    char errorText[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.limit = request.maxBodyBytes;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.string().c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Worker threads must not use signals for name-resolution time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    // A redirect can never lead to a file, FTP or any other scheme.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An inherited http_proxy must not carry the probes of the local server; other proxy use stays
    // as the environment says.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Large bodies (packages) arrive in fewer, larger pieces.
    if (request.maxBodyBytes && *request.maxBodyBytes > (16u << 20))
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);

    long milliseconds = std::max(1L, static_cast<long>(std::llround(request.timeout * 1000)));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    if (request.timeoutKind == UrlRequest::Timeout::Total) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds);
    } else {
        // No cap on the whole transfer; it ends only when no byte arrives for the whole period.
        // (libcurl's own low-speed check measures in whole seconds and misjudges short periods.)
        transfer.idleLimit = std::chrono::milliseconds(milliseconds);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (request.ignoreCache) {
        curl_slist* list = curl_slist_append(nullptr, "Cache-Control: no-cache");
        list = curl_slist_append(list, "Pragma: no-cache");
        headers.reset(list);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    }

    CURLcode code = curl_easy_perform(curl);

    auto response = [&] {
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        auto finalUrl = effective ? Url::parse(effective) : std::nullopt;
        UrlResponse answer{0, finalUrl.value_or(request.url), {}, std::nullopt};
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        answer.statusCode = static_cast<int>(status);
        answer.headers = transfer.headers;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) answer.expectedLength = static_cast<std::uint64_t>(length);
        return answer;
    };

    if (transfer.exceededLimit) {
        result.exceededLimit = true;
        result.response = response();
        result.error = "The response is larger than " + std::to_string(*request.maxBodyBytes) + " bytes.";
        return result;
    }
    if (transfer.idleExpired) {
        char text[96];
        std::snprintf(text, sizeof text, "No data arrived for %g seconds.", request.timeout);
        result.error = text;
        return result;
    }
    if (code != CURLE_OK) {
        result.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
        return result;
    }
    result.response = response();
    result.data = std::move(transfer.body);
    return result;
}

namespace {
std::atomic<int> tasksInFlight{0};
}

void UrlSession::dataTask(UrlRequest request, std::function<void(UrlResult)> completion) {
    // One thread per request: it owns its copies, so nothing dangles when the caller goes away.
    ++tasksInFlight;
    std::thread([request = std::move(request), completion = std::move(completion)] {
        UrlResult result = send(request);
        if (completion) completion(std::move(result));
        --tasksInFlight;
    }).detach();
}

int UrlSession::runningTasks() { return tasksInFlight.load(); }

} // namespace quillora
