// quillora-codesign: signs a bundle with an Ed25519 key, verifies it, and shows who signed it.
//
//   quillora-codesign --sign --key KEY BUNDLE        (or QUILLORA_SIGNING_KEY=KEY)
//   quillora-codesign --verify --deep --strict BUNDLE
//   quillora-codesign --verify --deep --strict -dv --verbose=2 BUNDLE   (shows who signed it once it holds)
//   quillora-codesign -dv --verbose=2 BUNDLE
//   quillora-codesign --sign-file FILE --key KEY          (writes FILE.sig)
//   quillora-codesign --verify-file FILE --signature SIG BUNDLE
//
// A file signature is good when the bundle's own signature holds and SIG signs FILE with the
// bundle's key: so a package is vouched for by the key of the bundle that is already trusted.
//
// The signature lives in BUNDLE/Contents/_CodeSignature: the manifest of every entry below Contents,
// the signature over it and the signer's raw public key. The team shown is a short form of that key's
// fingerprint, made to be read, not compared: a key with the same first digits can be made. The
// whole fingerprint (KeyFingerprint) names the key, and only it says whether two keys are the same.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "BundleInfo.h"
#include "BundleManifest.h"
#include "Ed25519.h"
#include "FileSignature.h"
#include "StoredSignature.h"
#include "platform/Files.h"
#include "platform/linux/FileDescriptor.h"

namespace fs = std::filesystem;
using namespace codesign;
namespace files = quillora::files;

namespace {

enum class Command { None, Sign, Verify, Display, SignFile, VerifyFile };

struct Options {
    Command command = Command::None;
    std::optional<std::string> key;
    std::optional<std::string> bundle;
    std::optional<std::string> file;
    std::optional<std::string> signature;
    bool alsoDisplay = false;  // --verify with -dv: the signing details follow a good check
};

int usage() {
    std::cerr << "usage: quillora-codesign --sign --key KEY BUNDLE\n"
                 "       quillora-codesign --verify [--deep] [--strict] [-dv [--verbose=N]] BUNDLE\n"
                 "       quillora-codesign -dv [--verbose=N] BUNDLE\n"
                 "       quillora-codesign --sign-file FILE --key KEY\n"
                 "       quillora-codesign --verify-file FILE --signature SIG BUNDLE\n";
    return 2;
}

std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    auto setCommand = [&](Command command) {
        if (options.command != Command::None && options.command != command) return false;
        options.command = command;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool ok = true;
        if (argument == "--sign" || argument == "-s") ok = setCommand(Command::Sign);
        else if (argument == "--verify" && options.command == Command::Display) {
            options.command = Command::Verify;
            options.alsoDisplay = true;
        } else if (argument == "--verify") ok = setCommand(Command::Verify);
        else if ((argument == "-dv" || argument == "-d" || argument == "--display") && options.command == Command::Verify)
            options.alsoDisplay = true;
        else if (argument == "-dv" || argument == "-d" || argument == "--display") ok = setCommand(Command::Display);
        else if (argument == "--deep" || argument == "--strict" || argument == "-v" ||
                 argument.starts_with("--verbose"))
            continue;
        else if (argument == "--sign-file" && i + 1 < argc && setCommand(Command::SignFile)) options.file = argv[++i];
        else if (argument == "--verify-file" && i + 1 < argc && setCommand(Command::VerifyFile)) options.file = argv[++i];
        else if (argument == "--signature" && i + 1 < argc) options.signature = argv[++i];
        else if (argument == "--key" && i + 1 < argc) options.key = argv[++i];
        else if (argument.starts_with("-")) ok = false;
        else if (!options.bundle) options.bundle = argument;
        else ok = false;
        if (!ok) return std::nullopt;
    }
    if (options.command == Command::None) return std::nullopt;
    if (options.command == Command::SignFile) return options.bundle ? std::nullopt : std::optional(options);
    if (!options.bundle) return std::nullopt;
    if ((options.command == Command::VerifyFile) != options.signature.has_value()) return std::nullopt;
    return options;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    files::writeAtomically(file, bytes);
    fs::permissions(file, fs::perms(0644));
}

// The bundle folder held open for reading; invalid when it is no folder (or a symlink).
quillora::FileDescriptor openBundle(const fs::path& bundle) {
    return quillora::FileDescriptor(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::string> keyPathOf(const std::optional<std::string>& keyOption) {
    if (keyOption) return keyOption;
    if (const char* environment = std::getenv("QUILLORA_SIGNING_KEY"); environment && *environment)
        return environment;
    std::cerr << "quillora-codesign: no key: give --key KEY or set QUILLORA_SIGNING_KEY\n";
    return std::nullopt;
}

int sign(const fs::path& bundle, const std::optional<std::string>& keyOption) {
    auto keyPath = keyPathOf(keyOption);
    if (!keyPath) return 2;
    SigningKey key(*keyPath);
    fs::path folder = bundle / "Contents" / signatureFolder;
    std::string manifest = manifestOf(bundle);
    fs::remove_all(folder);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    writeFile(folder / manifestFile, manifest);
    writeFile(folder / signatureFile, key.sign(manifest));
    writeFile(folder / publicKeyFile, key.publicKey());
    return 0;
}

int displayHeld(int folder, const fs::path& bundle);

int verifyBundle(const fs::path& bundle, bool alsoDisplay) {
    // One held folder for both, so the details shown are those of the signature just verified.
    quillora::FileDescriptor folder = openBundle(bundle);
    auto problem = folder.valid() ? signatureProblem(folder.get()) : "not a bundle folder";
    if (!problem) return alsoDisplay ? displayHeld(folder.get(), bundle) : 0;
    std::cerr << bundle.string() << ": " << *problem << "\n";
    return 1;
}

int verifyFile(const fs::path& file, const fs::path& signatureFile, const fs::path& bundle) {
    // One held folder for both checks, so the key read is the key of the bundle just verified.
    quillora::FileDescriptor folder = openBundle(bundle);
    auto problem = folder.valid() ? signatureProblem(folder.get()) : "not a bundle folder";
    if (problem) {
        std::cerr << bundle.string() << ": " << *problem << "\n";
        return 1;
    }
    auto stored = readSignature(folder.get());
    if (!stored) {
        std::cerr << bundle.string() << ": code object is not signed at all\n";
        return 1;
    }
    auto text = files::read(signatureFile);
    auto signature = text ? signatureFromHex(*text) : std::nullopt;
    if (!signature) {
        std::cerr << signatureFile.string() << ": not a file signature\n";
        return 1;
    }
    auto bytes = files::read(file);
    if (!bytes) {
        std::cerr << file.string() << ": cannot be read\n";
        return 1;
    }
    if (!verify(stored->publicKey, *bytes, *signature)) {
        std::cerr << file.string() << ": not signed with the key of " << bundle.string() << "\n";
        return 1;
    }
    return 0;
}

int display(const fs::path& bundle) {
    quillora::FileDescriptor folder = openBundle(bundle);
    if (!folder.valid()) {
        std::cerr << bundle.string() << ": no such bundle\n";
        return 1;
    }
    return displayHeld(folder.get(), bundle);
}

int displayHeld(int folder, const fs::path& bundle) {
    auto stored = readSignature(folder);
    std::cout << "Executable=" << (fs::absolute(bundle) / "Contents/MacOS/Quillora").string() << "\n";
    std::cout << "Identifier=" << infoOf(folder).identifier.value_or(bundle.stem().string()) << "\n";
    std::cout << "Format=bundle\n";
    if (!stored) {
        std::cout << "TeamIdentifier=not set\n";
        std::cerr << bundle.string() << ": code object is not signed at all\n";
        return 1;
    }
    std::cout << "Signature=Ed25519\n";
    std::cout << "CDHash=" << sha256Hex(stored->manifest) << "\n";
    std::cout << "TeamIdentifier=" << teamOf(stored->publicKey) << "\n";
    std::cout << "KeyFingerprint=" << fingerprintOf(stored->publicKey) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    auto options = parseArguments(argc, argv);
    if (!options) return usage();
    fs::path bundle = options->bundle.value_or("");
    try {
        switch (options->command) {
        case Command::SignFile: {
            auto keyPath = keyPathOf(options->key);
            if (!keyPath) return 2;
            signFile(*options->file, *keyPath);
            return 0;
        }
        case Command::VerifyFile: return verifyFile(*options->file, *options->signature, bundle);
        case Command::Sign: return sign(bundle, options->key);
        case Command::Verify: return verifyBundle(bundle, options->alsoDisplay);
        case Command::Display: return display(bundle);
        case Command::None: break;
        }
    } catch (const std::exception& error) {
        std::cerr << "quillora-codesign: " << error.what() << "\n";
        return 1;
    }
    return usage();
}
