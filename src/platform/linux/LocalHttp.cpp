#include "platform/LocalHttp.h"
#include <libsoup/soup.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include "platform/LoopbackHost.h"

namespace quillora {

namespace {

constexpr gsize readSize = 64 * 1024;

bool isLocalHttp(const Url& url) {
    auto scheme = url.scheme();
    auto host = url.host();
    return scheme && host && g_ascii_strcasecmp(scheme->c_str(), "http") == 0 && isLoopbackHost(*host);
}

// One exchange on the worker's own main context: each asynchronous step is waited for by running
// that context, so the timer and a stop, which both cancel, end whichever step is pending.
class Exchange {
public:
    Exchange(const UrlRequest& request, std::stop_token stop)
        : request_(request), context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        onStop_.emplace(stop, [cancellable = cancellable_] { g_cancellable_cancel(cancellable); });
        g_main_context_push_thread_default(context_);
        auto milliseconds = static_cast<guint>(std::clamp(std::llround(request.timeout * 1000), 1LL, 3600000LL));
        timer_ = g_timeout_source_new(milliseconds);
        g_source_set_callback(timer_, onTimeout, this, nullptr);
        g_source_attach(timer_, context_);
        session_ = soup_session_new();
        // The default resolver would load the desktop's proxy modules; a local server has none.
        soup_session_set_proxy_resolver(session_, nullptr);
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
        g_source_destroy(timer_);
        g_source_unref(timer_);
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    UrlResult run() {
        UrlResult result;
        if (!isLocalHttp(request_.url)) {
            result.error = "Not a plain HTTP address on this machine.";
            return result;
        }
        g_autoptr(SoupMessage) message = soup_message_new("GET", request_.url.string().c_str());
        if (!message) {
            result.error = "Not a valid address.";
            return result;
        }
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(message);
        // One request per connection: nothing is kept open between probes.
        soup_message_headers_replace(headers, "Connection", "close");
        if (request_.ignoreCache) soup_message_headers_replace(headers, "Cache-Control", "no-cache");

        g_autoptr(GError) error = nullptr;
        soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, cancellable_, keepResult, this);
        g_autoptr(GInputStream) body = soup_session_send_finish(session_, await(), &error);
        if (!body) {
            result.error = failure(error);
            return result;
        }
        result.response = response(message);
        const auto& limit = request_.maxBodyBytes;
        if (limit && result.response->expectedLength && *result.response->expectedLength > *limit)
            return overLimit(std::move(result));

        std::string data;
        for (;;) {
            g_input_stream_read_bytes_async(body, readSize, G_PRIORITY_DEFAULT, cancellable_, keepResult, this);
            g_autoptr(GBytes) piece = g_input_stream_read_bytes_finish(body, await(), &error);
            if (!piece) {
                result.receivedBytes = data.size();
                result.error = failure(error);
                return result;
            }
            gsize size = 0;
            auto bytes = static_cast<const char*>(g_bytes_get_data(piece, &size));
            if (size == 0) break;
            if (limit && data.size() + size > *limit) {
                result.receivedBytes = data.size();
                return overLimit(std::move(result));
            }
            data.append(bytes, size);
        }
        result.receivedBytes = data.size();
        result.data = std::move(data);
        return result;
    }

private:
    static void keepResult(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Exchange*>(self)->pending_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    static gboolean onTimeout(gpointer self) {
        auto* exchange = static_cast<Exchange*>(self);
        exchange->timedOut_ = true;
        g_cancellable_cancel(exchange->cancellable_);
        return G_SOURCE_REMOVE;
    }

    // The result of the step just started; the caller's finish call takes it over.
    GAsyncResult* await() {
        while (!pending_) g_main_context_iteration(context_, TRUE);
        g_clear_object(&held_);
        held_ = std::exchange(pending_, nullptr);
        return held_;
    }

    std::string failure(const GError* error) const {
        if (timedOut_) {
            char text[96];
            std::snprintf(text, sizeof text, "No answer within %g seconds.", request_.timeout);
            return text;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "The request was cancelled.";
        return error && error->message ? error->message : "unknown error";
    }

    UrlResult overLimit(UrlResult result) const {
        result.exceededLimit = true;
        result.error = "The response is larger than " + std::to_string(*request_.maxBodyBytes) + " bytes.";
        return result;
    }

    // The address stays the request's: no redirect is followed.
    UrlResponse response(SoupMessage* message) const {
        UrlResponse response{.statusCode = static_cast<int>(soup_message_get_status(message)),
                             .url = request_.url,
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

    const UrlRequest& request_;
    GMainContext* context_;
    GCancellable* cancellable_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
    GSource* timer_ = nullptr;
    SoupSession* session_ = nullptr;
    GAsyncResult* pending_ = nullptr;
    GAsyncResult* held_ = nullptr;
    bool timedOut_ = false;
};

} // namespace

LocalHttp::~LocalHttp() { stopAll(); }

LocalHttp& LocalHttp::shared() {
    static LocalHttp http;
    return http;
}

void LocalHttp::get(UrlRequest request, std::function<void(UrlResult)> completion) {
    // One thread per request, owning its copies, as the session's data tasks do.
    workers_.start([request = std::move(request), completion = std::move(completion)](std::stop_token stop) {
        UrlResult result = Exchange(request, stop).run();
        // Stopped: whatever the completion would post could no longer run.
        if (stop.stop_requested()) return;
        if (completion) completion(std::move(result));
    });
}

int LocalHttp::runningTasks() const { return static_cast<int>(workers_.running()); }

void LocalHttp::stopAll() { workers_.stop(); }

} // namespace quillora
