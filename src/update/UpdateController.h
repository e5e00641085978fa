#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "platform/MainQueue.h"
#include "platform/Platform.h"
#include "platform/UrlSession.h"
#include "platform/WorkerThreads.h"
#include "update/UpdateInfo.h"

namespace quillora {

// What the status menu's update item shows.
struct UpdateState {
    std::optional<UpdateInfo> update;           // the newest release found, kept until installed
    bool updating = false;                      // a release is being staged
    std::optional<std::string> updateProgress;  // shown by the update item while downloading
};

// The update schedule, the prompts and the installation: checks the manifest at the times set,
// asks the user, stages an accepted release on a thread of its own and hands it to the apply
// script. Timers and the staging thread's completions hold it weakly.
class UpdateController : public std::enable_shared_from_this<UpdateController> {
public:
    // `showToolTip` shows a text on the status item (the download's progress, then "Quillora");
    // the manifest and the package come over `session`; `stateChanged` is told whenever what
    // `state()` returns has changed.
    UpdateController(Platform& platform, std::function<void(const std::string&)> showToolTip,
                     UrlSession& session = UrlSession::shared(), std::function<void()> stateChanged = {});
    ~UpdateController();

    // The first automatic check a minute from now, then one a day.
    void scheduleChecks();
    void checkForUpdate(bool manual);
    void askToInstall(const UpdateInfo& info);
    // The status menu's update item and the page message "install-update": offer the release
    // already found, else check and tell the user the outcome.
    void updateMenu();
    void showUpdateProgress(const std::string& text);
    void updateFailed(std::exception_ptr error);
    // At quit: a staging download in flight ends at once, so this waits only briefly.
    void stop();

    UpdateState state() const { return {update, updating, updateProgress}; }

private:
    Platform& platform() { return platform_; }
    void setToolTip(const std::string& text);
    void stateChanged();

    Platform& platform_;
    std::function<void(const std::string&)> showToolTip_;
    UrlSession& session_;
    std::function<void()> stateChanged_;
    std::optional<UpdateInfo> update;
    bool updating = false;
    std::optional<std::string> promptedVersion;
    std::optional<std::string> updateProgress;
    std::unique_ptr<Timer> updateTimer;
    // Staging runs here; joined at quit and before the other fields go.
    WorkerThreads background_;
};

} // namespace quillora
