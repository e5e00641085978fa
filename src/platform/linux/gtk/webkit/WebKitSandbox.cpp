#include "platform/linux/gtk/webkit/WebKitSandbox.h"
#include <system_error>
#include <utility>
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/Task.h"
#include "platform/linux/SandboxCheckCache.h"

namespace quillora {

bool bubblewrapWorks(const std::filesystem::path& bwrap) {
    // The namespaces and the remount of / that every sandboxed web process needs.
    try {
        auto result = Task::run(bwrap, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
                                        "--unshare-ipc", "--unshare-uts", "--die-with-parent", "--", "/bin/true"});
        if (result.status == 0) return true;
        log::warning("web", "the web sandbox cannot start here (", bwrap.string(), " exited with ", result.status,
                     "); web processes run without it");
        return false;
    } catch (const PlatformError& error) {
        log::warning("web", "the web sandbox cannot start here (", error.what(), "); web processes run without it");
        return false;
    }
}

SandboxCheck::SandboxCheck(std::filesystem::path bwrap, std::optional<std::filesystem::path> cacheFile)
    : bwrap_(std::move(bwrap)) {
    std::optional<std::string> key = cacheFile ? sandboxCheckKey(bwrap_) : std::nullopt;
    if (key && sandboxKnownToWork(*cacheFile, *key)) {
        answer_ = true;
        return;
    }
    try {
        pending_ = std::async(std::launch::async, [path = bwrap_, cacheFile, key] {
            bool works = bubblewrapWorks(path);
            if (works && key) rememberSandboxWorks(*cacheFile, *key);
            return works;
        });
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
    return *answer_;
}

} // namespace quillora
