#include "platform/linux/gtk/WebKitSandbox.h"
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

} // namespace quillora
