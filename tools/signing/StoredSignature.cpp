/*
 * Reads the signature stored in a bundle and decides whether the bundle still matches it.
 * `signatureProblem` gets the three stored files from `readSignature`, compares the stored
 * manifest with one built from the present tree, and then verifies the signature over the stored
 * text. Success means the bundle agrees with the key it carries; it does not tell whose key that
 * is.
 */
#include "StoredSignature.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "BundleManifest.h"
#include "Ed25519.h"
#include "FilesBelow.h"
#include "platform/Cleanup.h"

namespace codesign {

namespace {

// A manifest lists every file of a bundle; even a large one stays far below this.
constexpr std::size_t maxManifestBytes = 64u << 20;

bool holdsOnlySignatureFiles(int bundle) {
    std::string folderPath = std::string("Contents/") + signatureFolder;
    quillora::FileDescriptor folder = openBelow(bundle, folderPath, O_RDONLY | O_DIRECTORY);
    if (!folder.valid()) return false;
    quillora::Owned<DIR, ::closedir> listing(::fdopendir(folder.get()));
    if (!listing) return false;
    // After a successful `fdopendir` the listing owns the descriptor and `closedir` closes it;
    // without the release it would be closed twice.
    folder.release();
    while (dirent* item = ::readdir(listing.get())) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (name != manifestFile && name != signatureFile && name != publicKeyFile) return false;
    }
    return true;
}

} // namespace

std::optional<StoredSignature> readSignature(int bundle, bool rootOnly) {
    if (!holdsOnlySignatureFiles(bundle)) return std::nullopt;
    std::string folder = std::string("Contents/") + signatureFolder + "/";
    auto manifest = readBelow(bundle, folder + manifestFile, maxManifestBytes, rootOnly);
    auto signature = readBelow(bundle, folder + signatureFile, 1024, rootOnly);
    auto publicKey = readBelow(bundle, folder + publicKeyFile, 1024, rootOnly);
    if (!manifest || !signature || !publicKey || publicKey->size() != 32) return std::nullopt;
    return StoredSignature{*manifest, *signature, *publicKey};
}

std::optional<std::string> signatureProblem(int bundle) {
    auto stored = readSignature(bundle);
    if (!stored) return "code object is not signed at all";
    // Equal text ties the tree to the manifest, and the next check ties the manifest to the key;
    // both are needed. `manifestOf` may throw `BundleProblem`, which passes through to the caller.
    if (manifestOf(bundle) != stored->manifest) return "a sealed resource is missing, added or modified";
    if (!verify(stored->publicKey, stored->manifest, stored->signature)) return "invalid signature";
    return std::nullopt;
}

} // namespace codesign
