#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/Sha256.h"
#include "platform/UrlSession.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

void fail(const std::filesystem::path& file, const std::string& reason) {
    log::warning("update", "package download failed: ", reason);
    files::removeItem(file);
}

} // namespace

std::string download(const Url& url, const std::filesystem::path& file, const Progress& progress, UrlSession& session,
                     std::stop_token stop) {
    // The transfer stops at the size limit (announced or received); the idle time-out and the stall
    // rule let a slow line go on and end a server that trickles.
    UrlRequest request{.url = url,
                       .timeout = packageLimits.idleSeconds,
                       .timeoutKind = UrlRequest::Timeout::Idle,
                       .maxBodyBytes = maxPackageBytes,
                       .deadline = packageLimits.deadlineSeconds,
                       .stall = packageLimits.stall};
    Sha256 digest;
    UrlDownload to{.file = file,
                   .onBytes = [&digest](std::string_view bytes) { digest.update(bytes); },
                   .onProgress = progress,
                   .stop = std::move(stop)};
    UrlResult result = session.download(request, to);

    if (result.deadlineExpired || result.stalled) {
        fail(file, *result.error);
        throw UpdateError(Texts::get("error.download"));
    }
    // Any other answer than 200 is a failed download, also one cut off at the bound for error pages.
    if (result.response && result.response->statusCode != 0 && result.response->statusCode != 200) {
        fail(file, "status " + std::to_string(result.response->statusCode));
        throw UpdateError(Texts::get("error.download"));
    }
    if (result.error && !result.exceededLimit) {
        fail(file, *result.error);
        throw PlatformError(*result.error);
    }
    if (!result.response || result.response->statusCode != 200) {
        fail(file, "status " + std::to_string(result.response ? result.response->statusCode : 0));
        throw UpdateError(Texts::get("error.download"));
    }
    if (result.exceededLimit || result.receivedBytes > maxPackageBytes) {
        fail(file, "more than " + std::to_string(maxPackageBytes) + " bytes");
        throw UpdateError(Texts::get("error.tooLarge"));
    }
    return digest.hex();
}

} // namespace quillora::Updater
