#include "app/AppDelegate.h"
#include <utility>
#include "app/Globals.h"
#include "handoff/ShellIntegration.h"
#include "handoff/StatusDropTarget.h"
#include "platform/Bundle.h"
#include "platform/LaunchSteps.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "update/Updater.h"

namespace quillora {

namespace {
constexpr double firstUpdateCheckDelay = 60;
constexpr double updateCheckInterval = 86400;
} // namespace

AppDelegate::AppDelegate(Platform& platform) : platform_(platform) {}
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    activity = platform_.beginActivity("Quillora in der Menüleiste");

    // Owning the identifier's name is both the test for another copy and the registration for its
    // later requests, in one step: two copies started together cannot both become the first.
    auto identifier = Bundle::main().identifier().value_or(fallbackBundleIdentifier);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    bool first = platform_.singleInstance().claim(
        identifier,
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->showWindow();
        },
        [weakSelf](std::vector<Url> urls) {
            if (auto self = weakSelf.lock()) self->openUrls(urls);
        });
    launchSteps::reached(first ? "bus name claimed" : "bus name owned by another copy");
    if (!first) {
        log::info("app", "another copy owns ", identifier, "; handing over to it and ending");
        handOverToRunningCopy(identifier);
        platform_.application().terminate();
        return;
    }

    platform_.application().setActivationPolicy(ActivationPolicy::Accessory);

    statusItem = platform_.createStatusItem();
    if (auto* button = statusItem ? statusItem->button() : nullptr) {
        auto image = menuImage();
        image.isTemplate = true;
        button->setImage(image);
        button->setAction([weakSelf](MouseEventType event) {
            if (auto self = weakSelf.lock()) self->statusClicked(event);
        });
        button->setToolTip("Quillora");
        if (button->hasWindow()) {
            statusDrop = std::make_unique<StatusDropTarget>(weakSelf);
            button->setDraggingDestination(statusDrop.get());
        }
    }

    startServerIfNeeded();
    showWindow();
    Updater::cleanUp();

    scheduleFirstUpdateCheck();

    if (!launchFiles.empty()) openUrls(std::exchange(launchFiles, {}));
    // Last: whatever lies in the home folder in the items' places, the server, the window and the
    // launch files are under way by now.
    ShellIntegration::install();
}

// A copy that gives way passes on what it was started for: its files, or else the request to come
// forward. Files the running copy cannot take are sent from here, so none is lost.
void AppDelegate::handOverToRunningCopy(const std::string& identifier) {
    if (launchFiles.empty()) {
        platform_.singleInstance().postOpenNote(identifier);
        return;
    }
    std::vector<Url> files = std::exchange(launchFiles, {});
    if (platform_.singleInstance().postOpen(identifier, files)) return;
    log::warning("launch", "the running copy did not take ", files.size(), " file(s); sending them from this one");
    openUrls(files);
}

void AppDelegate::scheduleFirstUpdateCheck() {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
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

void AppDelegate::applicationWillTerminate() {
    // Only a server this copy started is stopped; an adopted one belongs to someone else.
    if (ownsServer && server && server->isRunning()) server->terminate();
    // A staging download in flight ends at once (the session was stopped), so this join is short.
    background_.stop();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    showWindow();
    return false;
}

void AppDelegate::quit() { platform_.application().terminate(); }

} // namespace quillora
