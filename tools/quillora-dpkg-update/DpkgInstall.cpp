#include "DpkgInstall.h"
#include "ControlFields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/Task.h"
#include "platform/linux/FileDescriptor.h"
#include "RootLock.h"
#include "UserFile.h"

namespace fs = std::filesystem;

namespace dpkgupdate {

namespace {

// The largest package the application downloads; the signature is 128 digits and a line feed.
constexpr off_t maxPackageBytes = 314572800;
constexpr off_t maxSignatureBytes = 1024;
const char* const copiesFolder = "/var/cache/quillora";

// Root-owned and writable by root alone, and no link: what the user cannot change or swap.
void requireRootOnly(const fs::path& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) throw Refusal(path.string() + " is missing");
    if (S_ISLNK(status.st_mode) || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Refusal(path.string() + " can be changed by others than root");
}

// Copies the user's file (read with the user's rights, a regular file of bounded size) to a new file
// of root's. Missing, unreadable for the user and no regular file are one refusal.
void copyIn(const fs::path& from, const fs::path& to, off_t limit, const rootside::Reader& reader) {
    quillora::FileDescriptor source = rootside::openUserFile(from, reader);
    if (!source.valid()) throw Refusal("cannot read " + from.string() + " as a file of the calling user");
    struct stat status;
    if (::fstat(source.get(), &status) != 0) throw Refusal("cannot read " + from.string());
    if (status.st_size > limit) throw Refusal(from.string() + " is too large");
    quillora::FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0) throw Refusal("cannot create " + to.string());
    char buffer[1 << 16];
    off_t copied = 0;
    for (;;) {
        // At most one byte past the limit: the file can grow after the check above.
        auto wanted = static_cast<size_t>(std::min<off_t>(sizeof buffer, limit - copied + 1));
        ssize_t got = ::read(source.get(), buffer, wanted);
        if (got < 0) throw Refusal("cannot read " + from.string());
        if (got == 0) break;
        copied += got;
        if (copied > limit) throw Refusal(from.string() + " is too large");
        for (ssize_t written = 0; written < got;) {
            ssize_t put = ::write(target.get(), buffer + written, static_cast<size_t>(got - written));
            if (put <= 0) throw Refusal("cannot write " + to.string());
            written += put;
        }
    }
    if (::fsync(target.get()) != 0) throw Refusal("cannot write " + to.string());
}

std::string output(const fs::path& tool, const std::vector<std::string>& arguments, const std::string& what) {
    auto result = quillora::Task::run(tool, arguments);
    if (result.status != 0) throw Refusal(what);
    return result.output;
}

// A folder of root's own for the copies, removed with everything in it when the work ends. What an
// earlier run left there (one cut short by a power loss) goes first: only one run works at a time.
struct PrivateFolder {
    fs::path path;
    PrivateFolder() {
        ::umask(077);
        if (::mkdir(copiesFolder, 0700) != 0 && errno != EEXIST) throw Refusal("cannot create the copies' folder");
        requireRootOnly(copiesFolder);
        std::error_code error;
        for (fs::directory_iterator it(copiesFolder, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        std::string pattern = std::string(copiesFolder) + "/update.XXXXXX";
        if (!::mkdtemp(pattern.data())) throw Refusal("cannot create the copies' folder");
        path = pattern;
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// dpkg's state of the package: "installed", or where an earlier run stopped ("unpacked",
// "half-configured", ...).
std::string stateOf(const std::string& package) {
    return output("/usr/bin/dpkg-query", {"--show", "--showformat=${db:Status-Status}", package},
                  package + " is not installed");
}

// An earlier run cut short between unpacking and configuring leaves dpkg "interrupted" for the whole
// machine; configuring this package, and no other, finishes it. True when it did.
bool finishEarlierRun(const std::string& package) {
    const std::string state = stateOf(package);
    if (state != "unpacked" && state != "half-configured") return false;
    auto result = quillora::Task::run("/usr/bin/dpkg", {"--configure", package});
    if (result.status != 0) throw Refusal("dpkg could not finish the earlier install of " + package + ": " + result.output);
    return true;
}

} // namespace

void installPackage(const fs::path& bundle, const fs::path& package, const rootside::Reader& reader) {
    if (::geteuid() != 0) throw Refusal("must run as root");
    const fs::path executable = bundle / "Contents/MacOS/Quillora";
    const fs::path signingTool = bundle / "Contents/Resources/quillora-codesign";
    // Root runs the signing tool and reads the key of the installed bundle: both must be root's alone,
    // and so must every folder above them.
    for (fs::path folder = bundle; !folder.empty(); folder = folder.parent_path()) {
        requireRootOnly(folder);
        if (folder == folder.root_path()) break;
    }
    for (const fs::path& path : {bundle / "Contents", bundle / "Contents/Resources", bundle / "Contents/_CodeSignature",
                                 signingTool, executable})
        requireRootOnly(path);

    // The package that owns the installed bundle is the one that may replace it.
    auto owning = owningPackage(
        output("/usr/bin/dpkg-query", {"-S", executable.string()}, "dpkg does not own " + bundle.string()));
    if (!owning) throw Refusal("no single owning package");
    const std::string owner = *owning;
    // One run at a time, so the copies' folder and dpkg's state are this run's alone.
    rootside::RootLock lock("dpkg", 120);
    PrivateFolder folder;
    const bool finished = finishEarlierRun(owner);
    std::string installed = output("/usr/bin/dpkg-query", {"--show", "--showformat=${Version}", owner},
                                   owner + " is not installed");

    const fs::path copy = folder.path / "package.deb";
    const fs::path signature = folder.path / "package.deb.sig";
    copyIn(package, copy, maxPackageBytes, reader);
    copyIn(package.string() + ".sig", signature, maxSignatureBytes, reader);

    if (quillora::Task::run(signingTool, {"--verify-file", copy.string(), "--signature", signature.string(),
                                          bundle.string()}).status != 0)
        throw Refusal("the package is not signed with the key of the installed bundle");
    std::string control = output("/usr/bin/dpkg-deb", {"--field", copy.string(), "Package", "Version"},
                                 "not a Debian package");
    const std::string name = controlField(control, "Package");
    const std::string version = controlField(control, "Version");
    if (name != owner) throw Refusal("the package is " + name + ", not " + owner);
    // The run that was cut short was installing this very package: finishing it was the update.
    if (finished && quillora::Task::run("/usr/bin/dpkg", {"--compare-versions", version, "eq", installed}).status == 0)
        return;
    if (quillora::Task::run("/usr/bin/dpkg", {"--compare-versions", version, "gt", installed}).status != 0)
        throw Refusal("version " + version + " is not newer than the installed " + installed);

    auto result = quillora::Task::run("/usr/bin/dpkg", {"--install", copy.string()});
    if (result.status != 0) throw Refusal("dpkg could not install " + name + " " + version + ": " + result.output);
}

} // namespace dpkgupdate
