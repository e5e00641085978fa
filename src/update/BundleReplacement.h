#pragma once
#include <functional>
#include <optional>
#include <string>

namespace quillora {

// The package manager (apt, unattended upgrades, the vendor repository) can replace the bundle
// under a running copy: that copy then runs from deleted files while the bundle on disk is another
// version. Checked now and then, this notices such a version on disk and restarts the copy into it
// once the copy is idle. A version seen once may belong to a replacement still being unpacked, so
// it must be read the same at two checks in a row; an unreadable one counts as still unpacking.
class BundleReplacement {
public:
    struct Links {
        std::function<std::optional<std::string>()> versionOnDisk;
        // Nothing the user would lose: no download or installation under way, no window in use.
        std::function<bool()> idle;
        // Quits this copy and starts the bundle anew; called once.
        std::function<void()> restart;
    };

    enum class Step { unchanged, settling, waitingUntilIdle, restarting, restarted };

    BundleReplacement(std::string running, Links links);
    Step check();

private:
    std::string running_;
    Links links_;
    std::optional<std::string> seen_;
    bool waitLogged_ = false;
    bool restarted_ = false;
};

} // namespace quillora
