#include "app/AppDelegate.h"
#include <utility>
#include "app/StatusMenu.h"
#include "base/Configuration.h"
#include "handoff/Handoff.h"
#include "handoff/PrintIntake.h"
#include "platform/Bundle.h"
#include "platform/FileWatch.h"
#include "platform/LaunchSteps.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "server/ServerSupervisor.h"
#include "update/BundleReplacement.h"
#include "update/UpdateController.h"
#include "update/Updater.h"
#include "web/WebWindows.h"

namespace quillora {

namespace {

// The desktop's items are written (and, the first time, indexed by the desktop's tools) this long
// after the rest of the launch: done at once, that work slowed the web process bringing up the
// first page of a first launch by some 20-40 ms.
constexpr double shellIntegrationDelay = 1.5;
// The bundle on disk is compared with the running version when its Info.plist changes, and again
// this long after while a replacement settles (it is restarted into at the second check that sees
// it) or waits for the copy to become idle.
constexpr double replacementCheckInterval = 10;
// Where the file cannot be watched: often enough for a copy left running over a day's updates.
constexpr double replacementFallbackInterval = 60;

} // namespace

AppDelegate::AppDelegate(Platform& platform, Url serverAddress, UrlSession& session)
    : platform_(platform), server_(std::make_shared<ServerSupervisor>(serverAddress)),
      handoff_(std::make_shared<Handoff>()), print_(std::make_shared<PrintIntake>()) {
    // The windows and the updater reach the status menu, which is made after them.
    auto menuHolder = std::make_shared<std::weak_ptr<StatusMenu>>();
    std::weak_ptr<ServerSupervisor> server = server_;

    updates_ = std::make_shared<UpdateController>(
        platform,
        [menuHolder](const std::string& text) {
            if (auto menu = menuHolder->lock()) menu->setToolTip(text);
        },
        session,
        [menuHolder] {
            if (auto menu = menuHolder->lock()) menu->refreshStatusMenu();
        });
    std::weak_ptr<UpdateController> updates = updates_;
    auto installOrCheck = [updates] {
        if (auto controller = updates.lock()) controller->updateMenu();
    };

    WebWindows::Links links;
    links.waitForServer = [server](std::function<void()> then) {
        if (auto supervisor = server.lock()) supervisor->waitForServer(std::move(then));
    };
    links.installMainMenu = [menuHolder] {
        if (auto menu = menuHolder->lock()) menu->installMainMenu();
    };
    links.installUpdate = installOrCheck;
    windows_ = std::make_shared<WebWindows>(platform, std::move(links), std::move(serverAddress));
    std::weak_ptr<WebWindows> windows = windows_;

    StatusMenu::Actions actions;
    actions.showWindow = [windows] {
        if (auto web = windows.lock()) web->showWindow();
    };
    actions.showDisplay = [windows] {
        if (auto web = windows.lock()) web->showDisplay();
    };
    actions.updateMenu = installOrCheck;
    actions.quit = [&platform] { platform.application().terminate(); };
    actions.updateState = [updates] {
        auto controller = updates.lock();
        return controller ? controller->state() : UpdateState{};
    };
    statusMenu_ = std::make_shared<StatusMenu>(platform, std::move(actions));
    *menuHolder = statusMenu_;
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::openWhenLaunched(std::vector<Url> files) { launchFiles = std::move(files); }

void AppDelegate::applicationDidFinishLaunching() {
    Updater::noteRunning();
    activity = platform_.processActivityToken("Quillora in der Menüleiste");

    // Owning the identifier's name is both the test for another copy and the registration for its
    // later requests, in one step: two copies started together cannot both become the first.
    auto identifier = Bundle::main().identifier().value_or(fallbackBundleIdentifier);
    std::weak_ptr<WebWindows> windows = windows_;
    std::weak_ptr<Handoff> handoff = handoff_;
    // Printed documents reach the copy that owns the name; asked for before the claim, so that the
    // name's owner always serves them.
    std::weak_ptr<PrintIntake> print = print_;
    platform_.singleInstance().servePrintJobs([print](const std::string& title, int document) -> std::string {
        auto intake = print.lock();
        return intake ? intake->receive(title, document) : "Quillora is quitting";
    });
    bool first = platform_.singleInstance().claim(
        identifier,
        [windows] {
            if (auto web = windows.lock()) web->showWindow();
        },
        [handoff](std::vector<Url> urls) {
            if (auto sender = handoff.lock()) sender->openUrls(urls);
        });
    launchSteps::reached(first ? "bus name claimed" : "bus name owned by another copy");
    if (!first) {
        log::info("app", "another copy owns ", identifier, "; handing over to it and ending");
        handOverToRunningCopy(identifier);
        platform_.application().terminate();
        return;
    }

    platform_.application().setTaskbarEntry(TaskbarEntry::Hidden);

    // The server and the window first: the first page waits for them alone.
    server_->startServerIfNeeded();
    windows_->showWindow();
    // The rest once the main thread is idle: a readiness answer or content rules that came while
    // the window was built are handled first, so the first page (and its web process) starts
    // first, and the status item's round trips to the panel overlap the page's load.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    MainQueue::main().whenIdle([weakSelf] {
        if (auto self = weakSelf.lock()) self->finishLaunchingBesideTheWindow();
    });
}

void AppDelegate::finishLaunchingBesideTheWindow() {
    if (auto* button = statusMenu_->createStatusItem()) {
        if (button->hasWindow()) {
            std::weak_ptr<StatusMenu> menu = statusMenu_;
            button->setDraggingDestination(handoff_->dropTarget([menu](bool on) {
                if (auto statusMenu = menu.lock()) statusMenu->highlight(on);
            }));
        }
    }
    Updater::cleanUp();
    // What was printed while no copy ran waits in the queue until now.
    print_->removeLeftovers();
    print_->releaseHeldJobs();

    updates_->scheduleChecks();

    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    Platform& platform = platform_;
    replacement_ = std::make_shared<BundleReplacement>(
        Updater::running(),
        BundleReplacement::Links{
            [] { return Updater::versionOnDisk(); },
            [weakSelf] {
                auto self = weakSelf.lock();
                return self && self->idle();
            },
            [&platform] {
                try {
                    Updater::startRelaunch();
                } catch (const std::exception& error) {
                    log::warning("update", "cannot restart into the replaced bundle: ", error.what());
                    return;
                }
                platform.application().terminate();
            },
            [](std::function<void()> changed) {
                return watchFile(Bundle::main().infoPlistPath(), std::move(changed));
            }},
        BundleReplacement::Schedule{replacementCheckInterval, replacementFallbackInterval});
    replacement_->start();

    if (!launchFiles.empty()) handoff_->openUrls(std::exchange(launchFiles, {}));
    // Last: whatever lies in the home folder in the items' places, the server, the window and the
    // launch files are under way by now.
    std::weak_ptr<Handoff> handoff = handoff_;
    MainQueue::main().asyncAfter(shellIntegrationDelay, [handoff] {
        if (auto items = handoff.lock()) items->installShellIntegration();
    });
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
    handoff_->openUrls(files);
}

// A modal alert holds the timers back by itself. A window with the keyboard may hold what the user
// is typing into a page; a hidden or unfocused one is restored by the restart as the launch shows it.
bool AppDelegate::idle() const {
    return !updates_->state().updating && platform_.application().keyWindow() == nullptr;
}

void AppDelegate::applicationWillTerminate() {
    server_->stop();
    updates_->stop();
    print_->stop();
}

void AppDelegate::quit() { platform_.application().terminate(); }

} // namespace quillora
