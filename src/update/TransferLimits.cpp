#include "update/Updater.h"

namespace quillora::Updater {

TransferLimits manifestLimits{30, 120};
TransferLimits packageLimits{120, std::nullopt, UrlRequest::Stall{120, 120 * 1024}};

} // namespace quillora::Updater
