// Any bytes as a release package: unpacked by the strict extractor, then the unpacked tree walked
// and checked by the signing tool's manifest and signature check, as staging does. Besides not
// crashing, nothing may appear beside the destination and no symlink may lead out of the bundle.
#include "FuzzSupport.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include "BundleManifest.h"
#include "Ed25519.h"
#include "platform/Files.h"
#include "platform/ZipExtractor.h"

namespace fs = std::filesystem;

namespace {

// One folder for the whole run: the package, the destination and a neighbour that must stay empty.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quillora-fuzz-zip-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        fs::create_directory(fs::path(pattern) / "beside");
        return fs::path(pattern);
    }();
    return folder;
}

// As the signing tool reads them: a regular file only (a package may put a folder in its place).
std::optional<std::string> readFile(const fs::path& file) { return quillora::files::read(file); }

bool isInside(const fs::path& path, const fs::path& folder) {
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void checkSignature(const fs::path& bundle) {
    std::string manifest;
    try {
        manifest = codesign::manifestOf(bundle);
    } catch (const codesign::BundleProblem&) {
        return;
    }
    fs::path signatureFolder = bundle / "Contents" / codesign::signatureFolder;
    auto stored = readFile(signatureFolder / codesign::manifestFile);
    auto signature = readFile(signatureFolder / codesign::signatureFile);
    auto publicKey = readFile(signatureFolder / codesign::publicKeyFile);
    if (stored && signature && publicKey && *stored == manifest) (void)codesign::verify(*publicKey, manifest, *signature);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& work = workFolder();
    fs::path package = work / "package.zip";
    fs::path destination = work / "destination";
    {
        std::ofstream stream(package, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::remove_all(destination);
    fs::create_directory(destination);

    bool unpacked = true;
    try {
        quillora::ZipExtractor::extract(package, destination);
    } catch (const quillora::ZipExtractor::UnsafeEntry&) {
        unpacked = false;
    } catch (const quillora::ZipExtractor::Failure&) {
        unpacked = false;
    }

    if (!fs::is_empty(work / "beside")) __builtin_trap();
    if (std::distance(fs::directory_iterator(work), fs::directory_iterator()) != 3) __builtin_trap();
    if (unpacked) {
        fs::path bundle = destination / "Quillora.app";
        fs::path realBundle = fs::weakly_canonical(bundle);
        for (const auto& entry : fs::recursive_directory_iterator(destination)) {
            if (!entry.is_symlink()) continue;
            if (!isInside(fs::weakly_canonical(entry.path()), realBundle)) __builtin_trap();
        }
        if (fs::is_directory(fs::symlink_status(bundle))) checkSignature(bundle);
    }
    fs::remove_all(destination);
    return 0;
}
