#include "update/BundleReplacement.h"
#include <utility>
#include "platform/Log.h"

namespace quillora {

BundleReplacement::BundleReplacement(std::string running, Links links)
    : running_(std::move(running)), links_(std::move(links)) {}

BundleReplacement::Step BundleReplacement::check() {
    if (restarted_) return Step::restarted;
    auto onDisk = links_.versionOnDisk();
    if (!onDisk || *onDisk == running_) {
        seen_.reset();
        return Step::unchanged;
    }
    if (seen_ != onDisk) {
        seen_ = onDisk;
        return Step::settling;
    }
    if (!links_.idle()) {
        if (!waitLogged_) log::notice("update", "the bundle was replaced by ", *onDisk, "; ", running_, " restarts when idle");
        waitLogged_ = true;
        return Step::waitingUntilIdle;
    }
    restarted_ = true;
    log::notice("update", "the bundle was replaced by ", *onDisk, "; restarting ", running_, " into it");
    links_.restart();
    return Step::restarting;
}

} // namespace quillora
