#include "platform/linux/gtk/WebKitSandbox.h"
#include <system_error>
#include <utility>
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/Task.h"

namespace quillora {

bool bubblewrapWorks(const std::filesystem::path& bwrap) {
    // The namespaces and the remount of / that every sandboxed web process needs.
    try {
        auto result = Task::run(bwrap, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
                                        "--unshare-ipc", "--unshare-uts", "--die-with-parent", "--", "/bin/true"});
        return result.status == 0;
    } catch (const PlatformError&) {
        return false;
    }
}

SandboxCheck::SandboxCheck(std::filesystem::path bwrap) : bwrap_(std::move(bwrap)) {
    try {
        pending_ = std::async(std::launch::async, [path = bwrap_] { return bubblewrapWorks(path); });
    } catch (const std::system_error& error) {
        // No thread to spare: works() checks on the caller's thread instead.
        log::warning("sandbox", "cannot check bubblewrap in the background: ", error.what());
    }
}

bool SandboxCheck::works() {
    if (answer_) return *answer_;
    if (pending_.valid()) {
        try {
            answer_ = pending_.get();
        } catch (const std::exception& error) {
            // Any failure of the check means no sandbox, never an aborted application.
            log::warning("sandbox", "bubblewrap check failed: ", error.what());
            answer_ = false;
        }
    } else {
        answer_ = bubblewrapWorks(bwrap_);
    }
    if (!*answer_) log::info("sandbox", "bubblewrap cannot set up a sandbox here; web processes run without it");
    return *answer_;
}

} // namespace quillora
