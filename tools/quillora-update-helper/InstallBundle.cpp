#include "InstallBundle.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>

#include "BundleInfo.h"
#include "Ed25519.h"
#include "FilesBelow.h"
#include "HeldBundle.h"
#include "ReadAsUser.h"
#include "Refusal.h"
#include "StoredSignature.h"
#include "OwnBundle.h"
#include "RootLock.h"
#include "TreeRemoval.h"
#include "platform/Cleanup.h"
#include "update/VersionNumbers.h"

namespace helper {

namespace {

using quillora::FileDescriptor;

const char* const requiredMembers[] = {"Contents/MacOS/Quillora", "Contents/Resources/quillora-server",
                                       "Contents/Info.plist"};

// A second session's swap waits this long for the first one.
constexpr double lockSeconds = 120;

// Root's folder for the copy, beside the bundle (the exchange needs one file system) and created
// in the held folder, which only root can write; it goes away with everything in it.
class Workspace {
public:
    explicit Workspace(const HeldBundle& installed) : parent_(installed.parent.get()) {
        // Six random bytes give twelve hex digits and a closing NUL, hence the 13 characters: a
        // bundle "Some.app" gets a folder such as "Some.app.new.0a1b2c3d4e5f".
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != sizeof random) throw Refusal("no random name");
        char suffix[13];
        std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3],
                      random[4], random[5]);
        name_ = installed.name + ".new." + suffix;
        // mkdirat fails on a name that exists, so a folder made by someone else is never taken
        // over.
        if (::mkdirat(parent_, name_.c_str(), 0700) != 0) throw Refusal("cannot create root's copy folder");
        folder_.reset(::openat(parent_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder_.valid()) throw Refusal("cannot open root's copy folder");
    }
    // After a successful exchange this folder holds the old bundle, so this is also where the
    // previous version is deleted. Whatever cannot be removed still carries the ".new." name that
    // removeLeftovers looks for in a later run.
    ~Workspace() {
        folder_.reset();
        removeTree(parent_, name_);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    int folder() const { return folder_.get(); }

private:
    // Borrowed from the HeldBundle, which must outlive this object because the destructor still
    // uses it.
    int parent_;
    std::string name_;
    FileDescriptor folder_;
};

// Copies left by a helper that was cut short (power loss) are root's and only root removes them.
void removeLeftovers(const HeldBundle& installed) {
    FileDescriptor copy(::fcntl(installed.parent.get(), F_DUPFD_CLOEXEC, 0));
    quillora::Owned<DIR, ::closedir> listing(copy.valid() ? ::fdopendir(copy.get()) : nullptr);
    if (!listing) return;
    copy.release();
    // Names are collected first and removed after the loop, so the folder does not change while
    // readdir walks it.
    std::vector<std::string> leftovers;
    while (dirent* item = ::readdir(listing.get())) {
        std::string name = item->d_name;
        struct stat status;
        if (name.starts_with(installed.name + ".new.") &&
            ::fstatat(installed.parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode) && status.st_uid == 0)
            leftovers.push_back(name);
    }
    for (const std::string& name : leftovers) removeTree(installed.parent.get(), name);
}

// The signature of the installed bundle: its key is the only one a new version may carry.
codesign::StoredSignature trustAnchor(const HeldBundle& installed) {
    // The stored signature must fit the stored manifest before its key counts for anything;
    // checkCopy later compares the update's key with this one.
    auto anchor = codesign::readSignature(installed.bundle.get(), true);
    if (!anchor) throw Refusal("the installed bundle is not signed, so nothing can vouch for an update");
    if (!codesign::verify(anchor->publicKey, anchor->manifest, anchor->signature))
        throw Refusal("the installed bundle's signature is not valid");
    return *anchor;
}

FileDescriptor openStaged(const std::filesystem::path& staged, const Reader& reader) {
    if (!staged.is_absolute()) throw Refusal("the staged bundle must be given as an absolute path");
    rootside::ReadAsUser asUser(reader);
    FileDescriptor folder(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) throw Refusal("cannot open the staged bundle " + staged.string());
    return folder;
}

// Root's checks, on root's copy, which nobody else can change any more.
void checkCopy(int copy, const codesign::StoredSignature& anchor, const codesign::BundleInfo& installedInfo) {
    for (const char* member : requiredMembers)
        if (!codesign::openBelow(copy, member, O_PATH).valid())
            throw Refusal(std::string("the update is missing ") + member);
    // signatureProblem may report by its result or by an exception; both end in `problem`, so
    // either one becomes the same Refusal.
    std::optional<std::string> problem;
    try {
        problem = codesign::signatureProblem(copy);
    } catch (const std::exception& failure) {
        problem = failure.what();
    }
    if (problem) throw Refusal("the update's signature is not valid: " + *problem);
    // A valid signature could come from anybody's key, so the key itself must equal the installed
    // one.
    auto signature = codesign::readSignature(copy);
    if (!signature || signature->publicKey != anchor.publicKey)
        throw Refusal("the update is not signed with the installed bundle's key");
    codesign::BundleInfo info = codesign::infoOf(copy);
    // The first test is needed because two absent identifiers would compare as equal.
    if (!info.identifier || info.identifier != installedInfo.identifier)
        throw Refusal("the update is another application: " + info.identifier.value_or("(none)"));
    // Both versions must be present before they are dereferenced; a missing one refuses the
    // update.
    if (!info.version || !installedInfo.version ||
        !quillora::Updater::isNewer(*info.version, *installedInfo.version))
        throw Refusal("the update's version " + info.version.value_or("(none)") + " is not newer than the installed " +
                      installedInfo.version.value_or("(none)"));
}

// The checked copy and the installed bundle change places; afterwards the copy folder holds the
// old bundle. Where the file system cannot exchange, two renames under the lock do the same.
void exchange(const HeldBundle& installed, int work) {
    // The exchange is a single atomic step, so the installed name leads to a whole bundle at every
    // moment.
    if (::renameat2(work, "app", installed.parent.get(), installed.name.c_str(), RENAME_EXCHANGE) == 0) return;
    // These errors mean that the kernel or file system lacks the exchange; any other one is a real
    // failure and must not lead to the fallback.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw Refusal(std::string("cannot exchange the bundles: ") + std::strerror(errno));
    // The old bundle has to move away first, since a rename cannot replace a folder that is not
    // empty.
    if (::renameat(installed.parent.get(), installed.name.c_str(), work, "old") != 0)
        throw Refusal(std::string("cannot move the installed bundle: ") + std::strerror(errno));
    if (::renameat(work, "app", installed.parent.get(), installed.name.c_str()) != 0) {
        // Saved before the rename back can overwrite errno. That rename also takes the old bundle
        // out of the folder that Workspace deletes.
        int error = errno;
        ::renameat(work, "old", installed.parent.get(), installed.name.c_str());
        throw Refusal(std::string("cannot move the update into place: ") + std::strerror(error));
    }
}

} // namespace

void installBundle(const std::vector<std::string>& arguments, const Reader& reader) {
    const std::filesystem::path installedPath = arguments.at(0);
    const std::filesystem::path stagedPath = arguments.at(1);

    HeldBundle installed = holdInstalled(installedPath);
    requireOwnBundle(installed, installedPath);
    rootside::RootLock lock(swapLockName(installed), lockSeconds);
    removeLeftovers(installed);
    codesign::StoredSignature anchor = trustAnchor(installed);
    codesign::BundleInfo installedInfo = codesign::infoOf(installed.bundle.get(), true);

    Workspace work(installed);
    FileDescriptor staged = openStaged(stagedPath, reader);
    if (::mkdirat(work.folder(), "app", 0700) != 0) throw Refusal("cannot create root's copy");
    FileDescriptor copy(::openat(work.folder(), "app", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy.valid()) throw Refusal("cannot open root's copy");
    copyTree(staged.get(), copy.get(), reader);
    staged.reset();
    // The bundle folder itself as installed bundles have it.
    if (::fchmod(copy.get(), 0755) != 0) throw Refusal("cannot prepare root's copy");

    checkCopy(copy.get(), anchor, installedInfo);
    if (::fsync(copy.get()) != 0) throw Refusal("cannot write root's copy");
    exchange(installed, work.folder());
    ::fsync(installed.parent.get());
}

} // namespace helper
