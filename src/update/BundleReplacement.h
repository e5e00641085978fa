#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "platform/FileWatch.h"
#include "platform/MainQueue.h"

namespace quillora {

// The package manager (apt, unattended upgrades, the vendor repository) can replace the bundle
// under a running copy: that copy then runs from deleted files while the bundle on disk is another
// version. This notices such a version on disk and restarts the copy into it once the copy is idle.
// A version seen once may belong to a replacement still being unpacked, so it must be read the same
// at two checks in a row, `interval` apart; an unreadable one counts as still unpacking.
//
// Checks follow the watch on the bundle's version file: an idle copy is not woken until the file
// changes, and polls only while a replacement settles or waits for the copy to become idle. Where
// the file cannot be watched it polls every `fallbackInterval`.
class BundleReplacement : public std::enable_shared_from_this<BundleReplacement> {
public:
    struct Links {
        std::function<std::optional<std::string>()> versionOnDisk;
        // Nothing the user would lose: no download or installation under way, no window in use.
        std::function<bool()> idle;
        // Quits this copy and starts the bundle anew; called once.
        std::function<void()> restart;
        // Subscribes to changes of the version file; none where it cannot be watched.
        std::function<std::unique_ptr<FileWatch>(std::function<void()> changed)> watch;
    };
    struct Schedule {
        double interval = 10;
        double fallbackInterval = 60;
    };

    enum class Step { unchanged, settling, waitingUntilIdle, restarting, restarted };

    BundleReplacement(std::string running, Links links);
    BundleReplacement(std::string running, Links links, Schedule schedule);
    // Watches (or polls) from now on; the watch, its timers and its callbacks hold this weakly.
    void start();
    // One check; start() calls it when the file changed and while a replacement is pending.
    Step check();
    bool watching() const { return watch_ != nullptr; }

private:
    void changed();
    // Checks, and checks again after the interval while the replacement is pending.
    void checkAndFollow();


    std::string running_;
    Links links_;
    std::optional<std::string> seen_;
    bool waitLogged_ = false;
    bool restarted_ = false;
    Schedule schedule_;
    std::unique_ptr<FileWatch> watch_;
    std::unique_ptr<Timer> fallback_;
    std::unique_ptr<Timer> followUp_;
};

} // namespace quillora
