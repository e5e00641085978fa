#include "update/BundleReplacement.h"
#include <utility>
#include "platform/Log.h"

namespace quillora {

BundleReplacement::BundleReplacement(std::string running, Links links)
    : BundleReplacement(std::move(running), std::move(links), Schedule{}) {}

BundleReplacement::BundleReplacement(std::string running, Links links, Schedule schedule)
    : running_(std::move(running)), links_(std::move(links)), schedule_(schedule) {}

void BundleReplacement::start() {
    std::weak_ptr<BundleReplacement> weakSelf = weak_from_this();
    if (links_.watch) {
        watch_ = links_.watch([weakSelf] {
            if (auto self = weakSelf.lock()) self->changed();
        });
    }
    if (watch_) return;
    log::info("update", "the bundle's version is checked every ", schedule_.fallbackInterval, " s");
    fallback_ = MainQueue::main().scheduleTimer(schedule_.fallbackInterval, true, [weakSelf] {
        if (auto self = weakSelf.lock()) self->changed();
    });
}

// One change comes as several events (written, renamed, done): while a follow-up check is due they
// add nothing, since checking at once would count one read twice.
void BundleReplacement::changed() {
    if (followUp_) return;
    checkAndFollow();
}

void BundleReplacement::checkAndFollow() {
    followUp_.reset();
    Step step = check();
    if (step != Step::settling && step != Step::waitingUntilIdle) return;
    std::weak_ptr<BundleReplacement> weakSelf = weak_from_this();
    followUp_ = MainQueue::main().scheduleTimer(schedule_.interval, false, [weakSelf] {
        if (auto self = weakSelf.lock()) self->checkAndFollow();
    });
}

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
