#include "platform/Log.h"
#include "platform/LoopbackHost.h"
#include "platform/MainQueue.h"
#include "platform/UrlSession.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

std::optional<UpdateInfo> judge(const Url& requested, const UrlResult& result) {
    if (result.error) log::info("update", "manifest request failed: ", *result.error);
    if (!result.response) return std::nullopt;
    const UrlResponse& response = *result.response;
    const Url& final = response.url.string().empty() ? requested : response.url;

    if (response.statusCode != 200) return std::nullopt;
    auto scheme = final.scheme();
    auto host = final.host();
    bool secure = scheme && *scheme == "https";
    bool loopback = host && isLoopbackHost(*host, HostCase::asWritten);
    if (!secure && !loopback) return std::nullopt;

    // A manifest cut off at the size limit is no manifest.
    if (result.exceededLimit || !result.data) return std::nullopt;

    std::vector<std::string> trustedHosts;
    if (auto requestedHost = requested.host()) trustedHosts.push_back(*requestedHost);
    if (auto finalHost = final.host()) trustedHosts.push_back(*finalHost);
    return parse(*result.data, trustedHosts, current());
}

} // namespace

void check(std::function<void(std::optional<UpdateInfo>)> completion, UrlSession& session) {
    auto url = Url::parse(websiteBase() + "/versions.json");
    if (!url) {
        completion(std::nullopt);
        return;
    }

    UrlRequest request{.url = *url,
                       .timeout = manifestLimits.idleSeconds,
                       .timeoutKind = UrlRequest::Timeout::Idle,
                       .ignoreCache = true,
                       .maxBodyBytes = maxManifestBytes,
                       .deadline = manifestLimits.deadlineSeconds};

    // Captures copies, since the callback may run after check has returned.
    session.dataTask(request, [requested = *url, completion = std::move(completion)](UrlResult result) {
        auto info = judge(requested, result);
        MainQueue::main().async([completion, info] { completion(info); });
    });
}

} // namespace quillora::Updater
