#include <string_view>
#include "app/AppDelegate.h"
#include "app/Globals.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/UrlSession.h"

namespace quillora {

namespace {

constexpr double probeTimeout = 0.4;
constexpr int retries = 40;
constexpr double retryDelay = 0.25;
constexpr std::string_view readinessMarker = "\"lanWorkstationsEnabled\"";

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;
            if (byte == 0xED) high = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

bool isReady(const UrlResult& result) {
    if (!result.response || result.response->statusCode != 200) return false;
    if (!result.data || !isValidUtf8(*result.data)) return false;
    return result.data->find(readinessMarker) != std::string::npos;
}

} // namespace

void AppDelegate::startServerIfNeeded() {
    UrlRequest request{.url = pageURL("v1/onboarding"),
                       .timeout = probeTimeout,
                       .timeoutKind = UrlRequest::Timeout::Total,
                       .ignoreCache = false,
                       .maxBodyBytes = std::nullopt};

    // The session's thread only examines the answer and posts it; the controller is touched (and
    // kept alive) on the main thread alone.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    UrlSession::dataTask(request, [weakSelf](UrlResult result) {
        bool present = result.response && result.response->statusCode == 200;
        MainQueue::main().async([weakSelf, present] {
            if (present) return;
            if (auto self = weakSelf.lock()) self->spawnServer();
        });
    });
}

void AppDelegate::spawnServer() {
    if (server) return;
    auto executable = Bundle::main().resource("quillora-server");
    if (!executable) {
        log::info("server", "the bundle holds no server to start");
        return;
    }

    TaskOptions options;
    options.executable = *executable;
    options.environment = withVariable(currentEnvironment(), "QUILLORA_NO_BROWSER", "1");
    options.discardOutput = true;
    try {
        server = Task::launch(options);
        ownsServer = true;
    } catch (const std::exception& error) {
        // A server that cannot start leaves the supervisor absent; the windows still wait and load.
        log::warning("server", "cannot start the bundled server: ", error.what());
    }
}

void AppDelegate::waitForServer(std::function<void()> then) { attempt(retries, std::move(then)); }

void AppDelegate::attempt(int remaining, std::function<void()> then) {
    UrlRequest request{.url = pageURL("v1/workstation"),
                       .timeout = probeTimeout,
                       .timeoutKind = UrlRequest::Timeout::Total,
                       .ignoreCache = true,
                       .maxBodyBytes = std::nullopt};

    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    UrlSession::dataTask(request, [weakSelf, remaining, then = std::move(then)](UrlResult result) mutable {
        bool ready = isReady(result);
        // Only the answer is examined here, on the session's thread; the rest runs on the main queue.
        MainQueue::main().async([weakSelf, remaining, ready, then = std::move(then)]() mutable {
            if (ready || remaining <= 0) {
                if (!ready) log::warning("server", "the server did not answer as ready; loading the page anyway");
                then();
                return;
            }
            if (weakSelf.expired()) return;
            MainQueue::main().asyncAfter(retryDelay, [weakSelf, remaining, then = std::move(then)]() mutable {
                if (auto self = weakSelf.lock()) self->attempt(remaining - 1, std::move(then));
            });
        });
    });
}

} // namespace quillora
