#include "update/Apply.h"
#include <unistd.h>
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Task.h"
#include "texts/Texts.h"
#include "update/Updater.h"

namespace quillora::Updater {

std::string applyMode(const std::filesystem::path& bundle) {
    if (!files::isWritable(bundle.parent_path())) return "admin";
    if (!files::isWritable(bundle)) return "admin";
    return "user";
}

void startApply(const std::filesystem::path& stagedApp, const std::filesystem::path& bundle, pid_t pid) {
    const std::filesystem::path apply = updateRoot() / "apply.sh";
    const std::filesystem::path swap = updateRoot() / "swap.sh";
    files::createFolders(updateRoot());
    files::writeAtomically(apply, applyScript);
    files::writeAtomically(swap, swapScript);

    TaskOptions options;
    options.executable = "/bin/sh";
    options.arguments = {apply.string(), swap.string(),       bundle.string(),
                         stagedApp.string(), std::to_string(pid), applyMode(bundle),
                         Texts::get("update.rolledBack")};
    options.discardOutput = true;
    // A session of its own: a Ctrl-C or a logout that ends the application must not cut the script
    // between moving the old bundle away and copying the new one in.
    options.newSession = true;
    Task::launch(options);
}

void startApply(const std::filesystem::path& stagedApp) {
    startApply(stagedApp, Bundle::main().path(), getpid());
}

void cleanUp() {
    files::removeItem(updateRoot());
}

} // namespace quillora::Updater
