#include "update/UpdateController.h"
#include <algorithm>
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "texts/Texts.h"
#include "update/Apply.h"
#include "update/DebianStaging.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora {

namespace {

// The text a user sees for an update failure: an UpdateError's own description, in the tables'
// words; another error's own text is the system's or a library's, in English, so the alert says
// where it is and the log holds it. An alert never stays empty.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdateError& failure) {
        if (failure.errorDescription && !failure.errorDescription->empty()) return *failure.errorDescription;
    } catch (const std::exception& failure) {
        log::warning("update", "installation failed: ", failure.what());
        return Texts::get("update.failedDetails");
    } catch (...) {
    }
    return Texts::get("update.unknownError");
}

// The progress a user sees: percent of the announced length, else the megabytes received.
std::string progressText(std::uint64_t received, std::optional<std::uint64_t> expected) {
    if (expected && *expected > 0) {
        std::uint64_t percent = std::min<std::uint64_t>(100, received * 100 / *expected);
        return Texts::get("update.downloadPercent", {std::to_string(percent)});
    }
    return Texts::get("update.downloadBytes", {std::to_string(received / 1000000)});
}

Alert message(const std::string& title, const std::string& text) {
    Alert alert;
    alert.messageText = title;
    alert.informativeText = text;
    return alert;
}

} // namespace

void UpdateController::checkForUpdate(bool manual) {
    if (updating) return;
    std::weak_ptr<UpdateController> weakSelf = weak_from_this();
    Updater::check([weakSelf, manual](std::optional<UpdateInfo> release) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (release) {
            self->update = release;
            self->stateChanged();
            if (!manual && self->promptedVersion == release->version) return;
            self->promptedVersion = release->version;
            self->askToInstall(*release);
            return;
        }
        if (!manual) return;
        self->platform().application().activateIgnoringOtherApps();
        self->platform().runModal(
            message(Texts::get("update.noneTitle"), Texts::get("update.noneText", {Updater::running()})));
    }, session_);
}

void UpdateController::askToInstall(const UpdateInfo& info) {
    if (updating) return;
    // A release kept from earlier is never offered once it (or a newer one) is installed.
    if (!Updater::isNewer(info.version, Updater::current())) return;
    platform().application().activateIgnoringOtherApps();
    const std::filesystem::path bundle = Bundle::main().path();
    const bool package = Updater::dpkgPackageOf(Bundle::main().executablePath()).has_value();
    // Where root's side would refuse, nobody is asked for anything: the user learns why at once.
    if (auto why = Updater::whyNotInstallable(bundle, package)) {
        platform().runModal(message(Texts::get("update.availableTitle", {info.version}), Texts::get(*why)));
        return;
    }
    Alert prompt = message(Texts::get("update.availableTitle", {info.version}),
                           Texts::get("update.availableText", {Updater::running()}));
    // Said before the user agrees: the password prompt comes only after the application has gone.
    if (package || Updater::applyMode(bundle) == "admin")
        prompt.informativeText += "\n\n" + Texts::get("update.needsAdmin");
    prompt.buttons = {Texts::get("update.install"), Texts::get("update.later")};
    if (platform().runModal(prompt).button != alertFirstButtonReturn) return;

    // Set before the work starts, so a trigger queued behind this prompt cannot start a second one.
    updating = true;
    stateChanged();
    std::weak_ptr<UpdateController> weakSelf = weak_from_this();
    // Runs on the staging thread; only a changed text goes to the main queue.
    Updater::Progress progress = [weakSelf, shown = std::string()](
                                     std::uint64_t received, std::optional<std::uint64_t> expected) mutable {
        std::string text = progressText(received, expected);
        if (text == shown) return;
        shown = text;
        MainQueue::main().async([weakSelf, text] {
            if (auto self = weakSelf.lock()) self->showUpdateProgress(text);
        });
    };
    // The session outlives this thread: it is joined before the controller goes.
    background_.start([weakSelf, info, progress, session = &session_](std::stop_token stop) {
        std::filesystem::path stagedApp;
        try {
            stagedApp = Updater::stage(info, progress, *session, stop);
        } catch (...) {
            MainQueue::main().async([weakSelf, error = std::current_exception()] {
                if (auto self = weakSelf.lock()) self->updateFailed(error);
            });
            return;
        }
        MainQueue::main().async([weakSelf, stagedApp] {
            auto self = weakSelf.lock();
            if (!self) return;
            try {
                Updater::startApply(stagedApp);
            } catch (...) {
                self->updateFailed(std::current_exception());
                return;
            }
            self->platform().application().terminate();
        });
    });
}

void UpdateController::updateMenu() {
    if (update) {
        askToInstall(*update);
        return;
    }
    checkForUpdate(true);
}

void UpdateController::showUpdateProgress(const std::string& text) {
    if (!updating) return;
    updateProgress = text;
    setToolTip(text);
    stateChanged();
}

void UpdateController::updateFailed(std::exception_ptr error) {
    updating = false;
    updateProgress.reset();
    setToolTip("Quillora");
    stateChanged();
    std::string description = describe(error);
    log::warning("update", "installation failed: ", description);
    platform().application().activateIgnoringOtherApps();
    platform().runModal(message(Texts::get("update.failedTitle"), description));
}

} // namespace quillora
