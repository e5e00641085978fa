/*
 * Builds the throwaway home in which the shell integration is installed, and photographs folder
 * trees so that tests can compare them before and after. ShellHome first points the environment at
 * its temporary folder, then writes the recording programs and makes their bundle the main one,
 * which its destructor undoes.
 */
#include "InstalledItems.h"
#include <cstdlib>
#include <sys/stat.h>
#include "handoff/Workflow.h"
#include "platform/Bundle.h"

namespace quillora::test {

Snapshot snapshot(const std::filesystem::path& root) {
    Snapshot result;
    std::error_code ignored;
    if (!std::filesystem::exists(root, ignored)) return result;
    std::vector<std::filesystem::path> paths{root};
    // Links to folders are listed but not entered, and lstat below describes the link itself
    // rather than its target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) paths.push_back(entry.path());
    for (const auto& path : paths) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) continue;
        ItemState state;
        state.folder = S_ISDIR(info.st_mode);
        state.mode = info.st_mode & 07777;
        state.inode = info.st_ino;
        state.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        if (S_ISREG(info.st_mode)) state.bytes = readFile(path);
        // Keys are relative to the root, whose own entry is ".", so a change to the top folder
        // shows as well.
        result[path.lexically_relative(root).string()] = state;
    }
    return result;
}

namespace {

std::string testPath(const std::filesystem::path& bin) {
    const char* inherited = std::getenv("PATH");
    // The inherited folders stay behind ours because the recording scripts still need programs
    // such as mv.
    return bin.string() + ":" + (inherited ? inherited : "/usr/bin:/bin");
}

} // namespace

ShellHome::ShellHome(const std::string& bundleFolder, bool withTool)
    : homeVariable("HOME", (folder.path() / "home").string()),
      dataVariable("XDG_DATA_HOME", (folder.path() / "home" / ".local" / "share").string()),
      configVariable("XDG_CONFIG_HOME", (folder.path() / "home" / ".config").string()),
      pathVariable("PATH", testPath(folder.path() / "bin")) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(records());
    // Each call appends one line to the log, so a test can wait for the log to become non-empty.
    writeFile(folder.path() / "bin" / "update-desktop-database",
              "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + Workflow::singleQuoted(refreshLog().string()) + "\n", 0755);
    bundle_ = makeBundle(folder.path() / bundleFolder, recordingScript(records()),
                         recordingScript(records()));
    if (!withTool) std::filesystem::remove(tool());
    Bundle::setMainForTesting(bundle_);
}

ShellHome::~ShellHome() { Bundle::setMainForTesting(std::nullopt); }

void ShellHome::moveBundle(const std::string& bundleFolder) {
    std::filesystem::path target = folder.path() / bundleFolder / "Quillora.app";
    std::filesystem::create_directories(target.parent_path());
    // A rename keeps the bundle's files as they are, so just its path changes; the target's parent
    // must exist first.
    std::filesystem::rename(bundle_, target);
    bundle_ = target;
    Bundle::setMainForTesting(bundle_);
}

} // namespace quillora::test
