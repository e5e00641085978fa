#include "update/Apply.h"
#include <vector>
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "texts/Texts.h"
#include "update/DebianStaging.h"
#include "update/UpdateError.h"
#include "update/SwapRule.h"
#include "update/Updater.h"

namespace quillora::Updater {

std::string applyMode(const std::filesystem::path& bundle) {
    if (!files::isWritable(bundle.parent_path())) return "admin";
    if (!files::isWritable(bundle)) return "admin";
    return "user";
}

std::filesystem::path updateHelper(const std::filesystem::path& bundle) {
    return bundle / "Contents/Resources/quillora-update-helper";
}

std::filesystem::path packageUpdater(const std::filesystem::path& bundle) {
    return bundle / "Contents/Resources/quillora-dpkg-update";
}

bool needsAdministrator(const std::filesystem::path& bundle) {
    return applyMode(bundle) == "admin" || dpkgPackageOf(bundle / "Contents/MacOS/Quillora").has_value();
}

namespace {

// What root's helper holds the bundle and its folder to, by the same rule.
bool rootAlone(const std::filesystem::path& path) {
    auto found = files::ownership(path);
    return found && !found->symlink && Updater::rootAlone(found->owner, found->mode);
}

void launchApplyScript(const std::filesystem::path& stagedApp, const std::filesystem::path& bundle, ProcessId pid,
                       const std::string& mode) {
    const std::filesystem::path apply = updateRoot() / "apply.sh";
    const std::filesystem::path swap = updateRoot() / "swap.sh";
    files::createFolders(updateRoot());
    files::writeAtomically(apply, applyScript);
    files::writeAtomically(swap, swapScript);

    TaskOptions options;
    options.executable = "/bin/sh";
    options.arguments = {apply.string(), swap.string(),       bundle.string(),
                         stagedApp.string(), std::to_string(pid), mode,
                         Texts::get("update.rolledBack")};
    options.discardOutput = true;
    // A session of its own: a Ctrl-C or a logout that ends the application must not also end the
    // script in the middle of the swap.
    options.newSession = true;
    Task::launch(options);
}

} // namespace

std::optional<std::string> whyNotInstallable(const std::filesystem::path& bundle, bool package) {
    // A staged Debian package is installed by dpkg as root, whoever can write the bundle's folder.
    const std::string mode = package ? "dpkg" : applyMode(bundle);
    if (mode == "user") return std::nullopt;
    // pkexec runs the program as root: only a file that root alone can change (with every folder
    // above it) may be handed over, or the user could put a program of their own in its place.
    const std::filesystem::path privileged = mode == "dpkg" ? packageUpdater(bundle) : updateHelper(bundle);
    if (!files::onlyRootCanChange(privileged)) {
        log::warning("update", "the root-side program at ", privileged.string(), " is not protected");
        return "error.unprotected";
    }
    // The helper swaps only a bundle that is root's alone in a folder of root's alone; anything
    // else would cost a password and then fail.
    if (mode == "admin" && (!rootAlone(bundle.parent_path()) || !rootAlone(bundle))) {
        log::warning("update", "root's helper does not swap ", bundle.string(), ": others can change its folder");
        return "error.unprotected";
    }
    return std::nullopt;
}

void startApply(const std::filesystem::path& stagedApp, const std::filesystem::path& bundle, ProcessId pid) {
    const bool package = stagedApp.extension() == ".deb";
    const std::string mode = package ? "dpkg" : applyMode(bundle);
    if (auto why = whyNotInstallable(bundle, package)) throw UpdateError(Texts::get(*why));
    launchApplyScript(stagedApp, bundle, pid, mode);
}

void startRelaunch() { launchApplyScript({}, Bundle::main().path(), ownProcessId(), "replaced"); }

void startApply(const std::filesystem::path& stagedApp) {
    startApply(stagedApp, Bundle::main().path(), ownProcessId());
}

void cleanUp() {
    files::removeItem(updateRoot());

    // What an interrupted swap left beside the running bundle: the parked old bundle, copies and
    // removals cut short. The running bundle itself is whole, or this code would not run.
    const std::filesystem::path bundle = Bundle::main().path();
    const std::string name = bundle.filename().string();
    if (name.empty() || !files::exists(bundle / "Contents/Info.plist")) return;
    std::error_code error;
    std::vector<std::filesystem::path> leftOver;
    for (std::filesystem::directory_iterator it(bundle.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string sibling = it->path().filename().string();
        if (sibling == name + ".old" || sibling.starts_with(name + ".new.") || sibling.starts_with(name + ".trash."))
            leftOver.push_back(it->path());
    }
    for (const auto& path : leftOver)
        if (!files::removeItem(path)) log::info("update", "cannot remove ", path.string());
}

} // namespace quillora::Updater
