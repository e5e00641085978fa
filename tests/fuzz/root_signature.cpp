// Any bytes as what root's update helper reads from a staged tree: its Info.plist and the files of
// its signature folder. The input is split at "#--#" into Info.plist, CodeResources, CodeSignature,
// PublicKey and further names put into the signature folder (as empty files). The bundle is read
// through a held folder, as the helper reads its copy; never a crash, and what it accepts holds.
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include "BundleInfo.h"
#include "BundleManifest.h"
#include "Ed25519.h"
#include "FuzzSupport.h"
#include "StoredSignature.h"
#include "platform/PathPieces.h"
#include "platform/linux/FileDescriptor.h"
#include "update/VersionNumbers.h"

namespace fs = std::filesystem;

namespace {

const fs::path& bundleFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quillora-fuzz-signature-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern) / "Quillora.app";
    }();
    return folder;
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> parts(const std::string& input) {
    std::vector<std::string> found;
    for (size_t start = 0;;) {
        size_t end = input.find("#--#", start);
        found.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return found;
        start = end + 4;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& bundle = bundleFolder();
    fs::remove_all(bundle);
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/_CodeSignature");
    write(bundle / "Contents/MacOS/Quillora", "#!/bin/sh\n");
    std::vector<std::string> pieces = parts(fuzz::bytes(data, size));
    const char* names[] = {"Info.plist", codesign::manifestFile, codesign::signatureFile, codesign::publicKeyFile};
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i < 4) {
            write(i == 0 ? bundle / "Contents/Info.plist" : bundle / "Contents/_CodeSignature" / names[i], pieces[i]);
        } else if (auto name = quillora::paths::singleName(pieces[i])) {
            write(bundle / "Contents/_CodeSignature" / *name, "");
        }
    }

    quillora::FileDescriptor held(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.valid()) std::abort();
    codesign::BundleInfo info = codesign::infoOf(held.get());
    if (info.version) (void)quillora::Updater::isNewer(*info.version, "1.0.0");
    auto stored = codesign::readSignature(held.get());
    if (stored && stored->publicKey.size() != 32) fuzz::fail();
    std::optional<std::string> problem;
    try {
        problem = codesign::signatureProblem(held.get());
    } catch (const codesign::BundleProblem&) {
        return 0;
    }
    // Accepted means signed: the stored signature is the key's over exactly this tree.
    if (!problem && (!stored || !codesign::verify(stored->publicKey, codesign::manifestOf(held.get()), stored->signature)))
        fuzz::fail();
    return 0;
}
