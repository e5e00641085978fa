#include "platform/linux/HttpExchange.h"
#include <fcntl.h>
#include <unistd.h>
#include <libsoup/soup.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "platform/LoopbackHost.h"
#include "platform/linux/RedirectTarget.h"

namespace quillora {

namespace {

using Clock = std::chrono::steady_clock;

// A bounded request (one with a body limit) reads the body of any other answer than 200 only this
// far: an error page is dropped anyway, and one without end must not fill the memory or hold the
// transfer until its deadline.
constexpr std::uint64_t maxOtherBodyBytes = 64 * 1024;
constexpr int maxRedirects = 20;
// The head needs no bound of ours: libsoup refuses a head beyond its own ("Header too big").
// How often the clock rules (idle time-out, deadline, stall) and a session's stop are looked at.
constexpr guint tickMilliseconds = 25;

bool isHttp(const Url& url) {
    auto scheme = url.scheme();
    return scheme && (*scheme == "http" || *scheme == "https") && url.host();
}

bool isRedirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why the exchange was ended from outside its steps.
enum class Ended { no, stopped, timedOut, idle, deadline, stalled };

// One exchange on the thread's own main context: each asynchronous step is waited for by running
// that context, so the clock and a stop, which both cancel, end whichever step is pending.
class Exchange {
public:
    Exchange(const UrlRequest& request, const HttpExchangeRules& rules)
        : request_(request), rules_(rules), context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        onStop_.emplace(rules.stop, [cancellable = cancellable_] { g_cancellable_cancel(cancellable); });
        g_main_context_push_thread_default(context_);
        auto now = Clock::now();
        lastActivity_ = windowStart_ = now;
        limit_ = now + seconds(request.timeout);
        if (request.deadline) deadline_ = now + seconds(*request.deadline);
        ticker_ = g_timeout_source_new(tickMilliseconds);
        g_source_set_callback(ticker_, onTick, this, nullptr);
        g_source_attach(ticker_, context_);
        session_ = soup_session_new();
        // The request's own time-outs count, not the library's 60 s of socket silence.
        soup_session_set_timeout(session_, 0);
        // Bodies come as they are sent, and their announced length is that of the body itself.
        soup_session_remove_feature_by_type(session_, SOUP_TYPE_CONTENT_DECODER);
    }

    ~Exchange() {
        onStop_.reset();
        g_clear_object(&held_);
        // Closing the connection finishes on this context: run it until nothing is left, or the
        // context and the socket would stay behind with whatever still refers to them.
        soup_session_abort(session_);
        g_object_unref(session_);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_source_destroy(ticker_);
        g_source_unref(ticker_);
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
        if (file_ >= 0) ::close(file_);
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Fills `result`, which the caller owns.
    void run(UrlResult& result) {
        if (!isHttp(request_.url)) {
            result.error = "Only http and https addresses are fetched.";
            return;
        }
        if (rules_.download && !openFile(result)) return;
        Url address = request_.url;
        g_autoptr(SoupMessage) message = nullptr;
        g_autoptr(GInputStream) body = nullptr;
        g_autoptr(GError) error = nullptr;
        for (int hop = 0;; ++hop) {
            g_clear_object(&body);
            g_clear_object(&message);
            message = soup_message_new("GET", address.string().c_str());
            if (!message) {
                result.error = "Not a valid address.";
                return;
            }
            prepare(message, address);
            soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, cancellable_, keepResult, this);
            body = soup_session_send_finish(session_, await(), &error);
            if (!body) {
                fail(result, error, false);
                return;
            }
            lastActivity_ = Clock::now();
            guint status = soup_message_get_status(message);
            const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
            if (!rules_.followRedirects || !isRedirect(status) || !location) break;
            if (hop == maxRedirects) {
                result.error = "More than " + std::to_string(maxRedirects) + " redirects.";
                return;
            }
            auto next = redirectTarget(address, location);
            if (!next) {
                result.error = "A redirect leads to an address that is not http or https.";
                return;
            }
            address = std::move(*next);
        }

        result.response = response(message, address);
        const bool whole = result.response->statusCode == 200;
        const auto& limit = request_.maxBodyBytes;
        auto overLimit = [&](std::uint64_t size) { return whole && limit && size > *limit; };
        if (result.response->expectedLength && overLimit(*result.response->expectedLength)) {
            exceeded(result);
            return;
        }
        const UrlDownload* download = rules_.download;

        std::string data;
        if (!download && whole && result.response->expectedLength) {
            // A body kept in memory is sized once from its announced length instead of growing by
            // doubling; without a limit only a modest announced length is trusted.
            std::uint64_t wanted = *result.response->expectedLength;
            if (limit) wanted = std::min(wanted, *limit);
            if (limit || wanted <= (64u << 20)) data.reserve(wanted);
        }
        std::uint64_t other = 0;
        // Large bodies (packages) arrive in fewer, larger pieces; an error page in small ones.
        std::vector<char> buffer(whole && limit && *limit > (16u << 20) ? 512 * 1024 : 64 * 1024);
        for (;;) {
            g_input_stream_read_async(body, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable_, keepResult, this);
            gssize size = g_input_stream_read_finish(body, await(), &error);
            if (size < 0) {
                result.receivedBytes = received_;
                fail(result, error, true);
                return;
            }
            if (size == 0) break;
            lastActivity_ = Clock::now();
            auto piece = std::string_view(buffer.data(), static_cast<size_t>(size));
            if (!whole && limit) {
                other += piece.size();
                if (other > maxOtherBodyBytes) {
                    result.receivedBytes = received_;
                    result.error = "The answer with status " + std::to_string(result.response->statusCode) +
                                   " is longer than " + std::to_string(maxOtherBodyBytes) + " bytes.";
                    return;
                }
            }
            if (overLimit(received_ + piece.size())) {
                result.receivedBytes = received_;
                exceeded(result);
                return;
            }
            if (!download) {
                data.append(piece);
                received_ += piece.size();
                continue;
            }
            // Only the answer itself goes to the file, not the body of an error page.
            if (!whole) continue;
            if (!writeAll(piece, result)) return;
            received_ += piece.size();
            if (download->onBytes) download->onBytes(piece);
            if (download->onProgress) download->onProgress(received_, result.response->expectedLength);
        }
        result.receivedBytes = received_;
        if (file_ >= 0) {
            int closed = ::close(std::exchange(file_, -1));
            if (closed != 0) {
                result.error = cannotWrite();
                result.response.reset();
                return;
            }
        }
        if (!download) result.data = std::move(data);
    }

private:
    static Clock::duration seconds(double value) {
        return std::chrono::milliseconds(std::max(1LL, std::llround(value * 1000)));
    }

    void prepare(SoupMessage* message, const Url& address) {
        // Redirects are followed here, where their target is checked, not by the library.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(message);
        // One request per connection: nothing is kept open once the exchange is over.
        soup_message_headers_replace(headers, "Connection", "close");
        if (request_.ignoreCache) {
            soup_message_headers_replace(headers, "Cache-Control", "no-cache");
            soup_message_headers_replace(headers, "Pragma", "no-cache");
        }
        // Asked per hop, since a redirect may lead from this machine to another or back. The
        // default resolver loads the desktop's proxy modules, so only a request elsewhere asks it.
        bool direct = !rules_.proxyForOtherHosts || isLoopbackHost(address.host().value_or(""));
        soup_session_set_proxy_resolver(session_, direct ? nullptr : g_proxy_resolver_get_default());
    }

    static void keepResult(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Exchange*>(self)->pending_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    static gboolean onTick(gpointer self) {
        auto* exchange = static_cast<Exchange*>(self);
        Ended ended = exchange->judge(Clock::now());
        if (ended == Ended::no) return G_SOURCE_CONTINUE;
        exchange->ended_ = ended;
        g_cancellable_cancel(exchange->cancellable_);
        return G_SOURCE_REMOVE;
    }

    Ended judge(Clock::time_point now) {
        if (rules_.stopping && rules_.stopping->load()) return Ended::stopped;
        if (rules_.stop.stop_requested()) return Ended::stopped;
        if (deadline_ && now > *deadline_) return Ended::deadline;
        if (request_.stall && now - windowStart_ >= seconds(request_.stall->seconds)) {
            if (received_ - windowBytes_ < request_.stall->bytes) return Ended::stalled;
            windowStart_ = now;
            windowBytes_ = received_;
        }
        if (request_.timeoutKind == UrlRequest::Timeout::Total) return now > limit_ ? Ended::timedOut : Ended::no;
        return now - lastActivity_ > seconds(request_.timeout) ? Ended::idle : Ended::no;
    }

    // The result of the step just started; the caller's finish call takes it over.
    GAsyncResult* await() {
        while (!pending_) g_main_context_iteration(context_, TRUE);
        g_clear_object(&held_);
        held_ = std::exchange(pending_, nullptr);
        return held_;
    }

    // A step that failed: no answer counts, also when its head had arrived.
    void fail(UrlResult& result, const GError* error, bool answered) const {
        result.response.reset();
        result.error = failure(error, answered);
        result.deadlineExpired = ended_ == Ended::deadline;
        result.stalled = ended_ == Ended::stalled;
    }

    std::string failure(const GError* error, bool answered) const {
        char text[160];
        switch (ended_) {
        case Ended::timedOut:
            std::snprintf(text, sizeof text, answered ? "The answer did not end within %g seconds."
                                                      : "No answer within %g seconds.", request_.timeout);
            return text;
        case Ended::idle:
            std::snprintf(text, sizeof text, "No data arrived for %g seconds.", request_.timeout);
            return text;
        case Ended::deadline:
            std::snprintf(text, sizeof text, "The transfer did not end within %g seconds.", *request_.deadline);
            return text;
        case Ended::stalled:
            std::snprintf(text, sizeof text, "Fewer than %llu bytes arrived in %g seconds.",
                          static_cast<unsigned long long>(request_.stall->bytes), request_.stall->seconds);
            return text;
        case Ended::stopped:
            return "The request was cancelled.";
        case Ended::no:
            break;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "The request was cancelled.";
        return error && error->message ? error->message : "unknown error";
    }

    void exceeded(UrlResult& result) const {
        result.exceededLimit = true;
        result.error = "The response is larger than " + std::to_string(*request_.maxBodyBytes) + " bytes.";
    }

    UrlResponse response(SoupMessage* message, const Url& address) const {
        UrlResponse response{.statusCode = static_cast<int>(soup_message_get_status(message)),
                             .url = address,
                             .headers = {},
                             .expectedLength = std::nullopt};
        SoupMessageHeaders* headers = soup_message_get_response_headers(message);
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer into) {
                static_cast<UrlResponse*>(into)->headers.emplace_back(name, value);
            },
            &response);
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
            response.expectedLength = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
        return response;
    }

    std::string cannotWrite() const {
        return "Cannot write " + rules_.download->file.string() + ": " + std::strerror(errno);
    }

    // Created afresh before the request; O_NOFOLLOW: a symlink planted at the name must not send
    // the body elsewhere.
    bool openFile(UrlResult& result) {
        file_ = ::open(rules_.download->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (file_ >= 0) return true;
        result.error = cannotWrite();
        result.response.reset();
        return false;
    }

    bool writeAll(std::string_view piece, UrlResult& result) {
        while (!piece.empty()) {
            ssize_t written = ::write(file_, piece.data(), piece.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                result.receivedBytes = received_;
                result.error = cannotWrite();
                result.response.reset();
                return false;
            }
            piece.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }

    const UrlRequest& request_;
    const HttpExchangeRules& rules_;
    GMainContext* context_;
    GCancellable* cancellable_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
    GSource* ticker_ = nullptr;
    SoupSession* session_ = nullptr;
    GAsyncResult* pending_ = nullptr;
    GAsyncResult* held_ = nullptr;
    Ended ended_ = Ended::no;
    Clock::time_point limit_;
    std::optional<Clock::time_point> deadline_;
    Clock::time_point lastActivity_;
    // The stall rule's current window: when it began and the body's bytes then.
    Clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
    std::uint64_t received_ = 0;
    int file_ = -1;
};

} // namespace

UrlResult httpExchange(const UrlRequest& request, const HttpExchangeRules& rules) {
    UrlResult result;
    Exchange(request, rules).run(result);
    return result;
}

} // namespace quillora
