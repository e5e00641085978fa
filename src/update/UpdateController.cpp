/*
 * Times the automatic update checks and forwards tool tip texts and state changes to the callbacks
 * given at construction, skipping an empty one. A single-shot timer makes the first check and then
 * puts the repeating timer in its own place.
 */
#include "update/UpdateController.h"
#include <utility>

namespace quillora {

namespace {
constexpr double firstUpdateCheckDelay = 60;
constexpr double updateCheckInterval = 86400;
} // namespace

UpdateController::UpdateController(Platform& platform, std::function<void(const std::string&)> showToolTip,
                                   UrlSession& session, std::function<void()> stateChanged)
    : platform_(platform), showToolTip_(std::move(showToolTip)), session_(session),
      stateChanged_(std::move(stateChanged)) {}

UpdateController::~UpdateController() = default;

void UpdateController::scheduleChecks() {
    // The controller must already be held by a shared_ptr: otherwise this weak pointer is empty
    // and the timer does nothing when it fires.
    std::weak_ptr<UpdateController> weakSelf = weak_from_this();
    updateTimer = MainQueue::main().scheduleTimer(firstUpdateCheckDelay, false, [weakSelf] {
        if (auto self = weakSelf.lock()) self->checkForUpdate(false);
        // The check may have ended the controller's life; the repeating timer needs it alive.
        auto self = weakSelf.lock();
        if (!self) return;
        self->updateTimer = MainQueue::main().scheduleTimer(updateCheckInterval, true, [weakSelf] {
            if (auto controller = weakSelf.lock()) controller->checkForUpdate(false);
        });
    });
}

void UpdateController::stop() { background_.stop(); }

void UpdateController::setToolTip(const std::string& text) {
    if (showToolTip_) showToolTip_(text);
}

void UpdateController::stateChanged() {
    if (stateChanged_) stateChanged_();
}

} // namespace quillora
