#include "platform/linux/gtk/WebKitSandbox.h"
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/Task.h"

namespace quillora {

bool bubblewrapWorks(const std::filesystem::path& bwrap) {
    // The namespaces and the remount of / that every sandboxed web process needs.
    try {
        auto result = Task::run(bwrap, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
                                        "--unshare-ipc", "--unshare-uts", "--die-with-parent", "--", "/bin/true"});
        // Status 0 means that every set-up step succeeded and /bin/true ran inside.
        if (result.status == 0) return true;
        log::warning("web", "the web sandbox cannot start here (", bwrap.string(), " exited with ", result.status,
                     "); web processes run without it");
        return false;
    } catch (const PlatformError& error) {
        log::warning("web", "the web sandbox cannot start here (", error.what(), "); web processes run without it");
        return false;
    }
}

} // namespace quillora
