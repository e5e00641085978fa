/*
 * Describes the bwrap binary, the kernel and this process as one text key and compares it with the
 * copy kept in a cache file. The key is stored whole, as name=value lines, so a match means byte
 * equality and one changed line is enough to miss. The cache file is the only state that passes
 * from one call to the next.
 */
#include "platform/linux/SandboxCheckCache.h"
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <exception>
#include <string_view>
#include "platform/Files.h"
#include "platform/Log.h"

namespace quillora {

namespace {

std::string firstLine(const std::filesystem::path& file) {
    auto text = files::read(file, 4096);
    // A setting that cannot be read still gets a line, so its later appearance changes the key.
    if (!text) return "-";
    return text->substr(0, text->find('\n'));
}

std::string linkTarget(const char* link) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(link, error);
    return error ? "-" : target.string();
}

} // namespace

std::optional<std::string> sandboxCheckKey(const std::filesystem::path& bwrap) {
    struct stat status {};
    // stat follows symbolic links, so size, times and inode are those of the target.
    if (stat(bwrap.c_str(), &status) != 0) return std::nullopt;
    struct utsname kernel {};
    uname(&kernel);
    std::string key;
    auto add = [&key](std::string_view name, const std::string& value) {
        key.append(name).append("=").append(value).append("\n");
    };
    add("bwrap", bwrap.string());
    add("bwrap.size", std::to_string(status.st_size));
    // Setting mtime back after a change still moves ctime, so both are in the key.
    add("bwrap.ctime", std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec));
    add("bwrap.mtime", std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec));
    add("bwrap.inode", std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
    add("bwrap.mode", std::to_string(status.st_mode) + ":" + std::to_string(status.st_uid));
    add("kernel", std::string(kernel.release) + " " + kernel.version);
    for (const char* setting : {"/proc/sys/kernel/unprivileged_userns_clone", "/proc/sys/user/max_user_namespaces",
                                "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"})
        add(setting, firstLine(setting));
    add("user", std::to_string(geteuid()));
    // The link text carries the namespace's inode number, as in "user:[4026531837]", so it differs
    // between namespaces.
    add("userns", linkTarget("/proc/self/ns/user"));
    add("mntns", linkTarget("/proc/self/ns/mnt"));
    return key;
}

bool sandboxKnownToWork(const std::filesystem::path& cacheFile, const std::string& key) {
    auto stored = files::read(cacheFile, 64 * 1024);
    // An unreadable cache file counts as no match.
    return stored && *stored == key;
}

void rememberSandboxWorks(const std::filesystem::path& cacheFile, const std::string& key) {
    try {
        files::createFolders(cacheFile.parent_path());
        files::writeAtomically(cacheFile, key);
    } catch (const std::exception& error) {
        log::debug("sandbox", "cannot keep the sandbox check: ", error.what());
    }
}

} // namespace quillora
