#include "platform/PlatformError.h"
#include "platform/UrlSession.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::Updater {

std::string download(const Url& url) {
    // The transfer stops at the size limit instead of holding an endless body in memory; the
    // 120 s are the longest wait for the next bytes, so a slow line is not cut off.
    UrlRequest request{.url = url,
                       .timeout = 120,
                       .timeoutKind = UrlRequest::Timeout::Idle,
                       .maxBodyBytes = maxPackageBytes};
    UrlResult result = UrlSession::send(request);

    if (result.error && !result.exceededLimit) throw PlatformError(*result.error);
    if (!result.response || result.response->statusCode != 200) throw UpdateError(Texts::get("error.download"));
    if (result.exceededLimit) throw UpdateError(Texts::get("error.tooLarge"));
    if (!result.data) throw UpdateError(Texts::get("error.download"));
    if (result.data->size() > maxPackageBytes) throw UpdateError(Texts::get("error.tooLarge"));
    return std::move(*result.data);
}

} // namespace quillora::Updater
