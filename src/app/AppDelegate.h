#pragma once
#include <memory>
#include <string>
#include <vector>
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Url.h"
#include "platform/UrlSession.h"
#include "server/ServerAddress.h"

namespace quillora {

class BundleReplacement;
class Handoff;
class PrintIntake;
class Timer;
class ServerSupervisor;
class StatusMenu;
class UpdateController;
class WebWindows;

// The application object: creates the subsystems' controllers, wires them to each other, runs the
// launch in its order and hands the platform's application calls on. The controllers reach each
// other only through the callbacks set up here, each holding the other weakly.
class AppDelegate : public ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    // `serverAddress` is where the local server answers; `session` carries every HTTP request but
    // the local server's probes.
    explicit AppDelegate(Platform& platform, Url serverAddress = defaultServerAddress(),
                         UrlSession& session = UrlSession::shared());
    ~AppDelegate() override;

    // Files this process was started with: opened once the launch is done (or handed to the
    // running copy when this one gives way).
    void openWhenLaunched(std::vector<Url> files);
    void applicationDidFinishLaunching();
    void applicationWillTerminate() override;
    void quit();

    ServerSupervisor& server() { return *server_; }
    WebWindows& windows() { return *windows_; }
    UpdateController& updates() { return *updates_; }
    Handoff& handoff() { return *handoff_; }
    PrintIntake& print() { return *print_; }
    StatusMenu& statusMenu() { return *statusMenu_; }

private:
    void handOverToRunningCopy(const std::string& identifier);
    // The status item, clean-up, update checks, launch files and shell integration.
    void finishLaunchingBesideTheWindow();
    // Whether a restart would cost the user nothing: no update under way, no window of ours in use.
    bool idle() const;

    Platform& platform_;
    std::shared_ptr<void> activity;
    std::vector<Url> launchFiles;
    // The drop target lives in the hand-off and the status item's button points at it, so the
    // hand-off is made before the status menu and goes after it.
    std::shared_ptr<ServerSupervisor> server_;
    std::shared_ptr<Handoff> handoff_;
    std::shared_ptr<PrintIntake> print_;
    std::shared_ptr<UpdateController> updates_;
    std::shared_ptr<WebWindows> windows_;
    std::shared_ptr<StatusMenu> statusMenu_;
    std::shared_ptr<BundleReplacement> replacement_;
};

} // namespace quillora
