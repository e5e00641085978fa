// quillora-release: turns a built bundle into a signed release package and its manifest entry.
//
//   quillora-release --bundle BUNDLE --key KEY --url PACKAGE_URL --out DIR
//                    [--manifest EXISTING_JSON] [--version V --build B] [--deb-url DEB_URL | --no-deb]
//                    [--apt-repository FOLDER --apt-signing-key OPENPGP_KEY]
//
// Copies BUNDLE, sets the copy's version when --version (and --build, default 0) are given, adds the
// release with today's date (SOURCE_DATE_EPOCH's day when set) to the copy's metainfo, strips its
// programs, signs the copy with quillora-codesign (the one beside this program, else the first on
// PATH) and writes DIR/Quillora-<version>.zip with Quillora.app at its top, the Debian package of the
// same signed bundle DIR/quillora_<version>_amd64.deb with its signature (.deb.sig, by the same key)
// and DIR/versions.json. versions.json keeps every member of --manifest and sets quillora.version,
// quillora.macos.{version,url,sha256} and quillora.macos.debian.{url,sha256,signature}; the
// package's address is DEB_URL, by default its name in the folder of PACKAGE_URL. --no-deb leaves
// the Debian package out (for a bundle that is not a whole build, as in tests).
// --apt-repository adds the Debian package to the apt repository in FOLDER and signs its index with
// the OpenPGP secret key file (packaging/make-apt-repository).
// The key is a PEM Ed25519 private key file; --key may be left out when QUILLORA_SIGNING_KEY names one.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BundleZip.h"
#include "DebianRelease.h"
#include "ReleaseBundle.h"
#include "ReleaseMetainfo.h"
#include "platform/Files.h"
#include "platform/Task.h"

namespace fs = std::filesystem;
using namespace release;

namespace {

int usage() {
    std::cerr << "usage: quillora-release --bundle BUNDLE --key KEY --url PACKAGE_URL --out DIR\n"
                 "                        [--manifest EXISTING_JSON] [--version V [--build B]]\n"
                 "                        [--deb-url DEB_URL | --no-deb]\n"
                 "                        [--apt-repository FOLDER --apt-signing-key OPENPGP_KEY]\n";
    return 2;
}

fs::path signingTool() {
    std::error_code error;
    fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "quillora-codesign";
    if (!error && ::access(beside.c_str(), X_OK) == 0) return beside;
    if (auto onPath = quillora::programInPath("quillora-codesign")) return *onPath;
    throw ReleaseProblem("quillora-codesign not found beside quillora-release or on PATH");
}

void sign(const fs::path& bundle, const std::optional<std::string>& key) {
    quillora::TaskOptions options;
    options.executable = signingTool();
    options.arguments = {"--sign"};
    if (key) options.arguments.insert(options.arguments.end(), {"--key", *key});
    options.arguments.push_back(bundle.string());
    // What the signing tool says about a bundle it refuses is for the publisher to read.
    options.discardOutput = false;
    int status = quillora::Task::launch(options)->waitUntilExit();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw ReleaseProblem("signing failed");
}

nlohmann::json readManifest(const std::optional<std::string>& file) {
    if (!file) return nlohmann::json::object();
    auto text = quillora::files::read(*file);
    if (!text) throw ReleaseProblem("cannot read " + *file);
    nlohmann::json manifest = nlohmann::json::parse(*text, nullptr, false);
    if (!manifest.is_object()) throw ReleaseProblem("not a JSON object: " + *file);
    return manifest;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    bool withDebian = true;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--no-deb") {
            withDebian = false;
            continue;
        }
        static const std::vector<std::string> known = {"--bundle", "--key", "--url", "--out",
                                                       "--manifest", "--version", "--build", "--deb-url",
                                                       "--apt-repository", "--apt-signing-key"};
        if (std::find(known.begin(), known.end(), name) == known.end() || i + 1 >= argc) return usage();
        options[name] = argv[++i];
    }
    if (!options.count("--bundle") || !options.count("--url") || !options.count("--out")) return usage();
    if (options.count("--build") && !options.count("--version")) return usage();
    if (!withDebian && options.count("--deb-url")) return usage();
    bool withRepository = options.count("--apt-repository") > 0;
    if (withRepository != (options.count("--apt-signing-key") > 0)) return usage();
    if (withRepository && !withDebian) return usage();
    std::optional<std::string> key;
    if (options.count("--key")) key = options["--key"];
    else if (!std::getenv("QUILLORA_SIGNING_KEY")) return usage();
    const std::string keyFile = key ? *key : std::getenv("QUILLORA_SIGNING_KEY");
    std::optional<std::string> existing;
    if (options.count("--manifest")) existing = options["--manifest"];

    fs::path out = options["--out"];
    fs::path work;
    try {
        fs::create_directories(out);
        nlohmann::json manifest = readManifest(existing);

        std::random_device random;
        work = out / (".quillora-release-" + std::to_string(random()));
        fs::create_directory(work);
        fs::path copy = work / "Quillora.app";
        copyBundle(options["--bundle"], copy);
        if (options.count("--version"))
            setVersion(copy, options["--version"], options.count("--build") ? options["--build"] : "0");
        recordRelease(copy, displayVersion(copy), releaseDate());
        normalizeModes(copy);
        stripPrograms(copy);
        sign(copy, key);

        std::string version = displayVersion(copy);
        fs::path zip = out / ("Quillora-" + version + ".zip");
        fs::path partial = work / "package.zip";
        zipBundle(copy, "Quillora.app", partial);
        fs::rename(partial, zip);
        std::string sha256 = sha256OfFile(zip);
        std::optional<DebianPackage> debian;
        if (withDebian) debian = makeDebianPackage(copy, out, signingTool(), keyFile);
        if (withRepository) addToAptRepository(options["--apt-repository"], options["--apt-signing-key"], debian->file);

        nlohmann::json& product = manifest["quillora"];
        if (!product.is_object()) product = nlohmann::json::object();
        product["version"] = version;
        nlohmann::json& macos = product["macos"];
        if (!macos.is_object()) macos = nlohmann::json::object();
        macos["version"] = version;
        macos["url"] = options["--url"];
        macos["sha256"] = sha256;
        // Read only by copies that dpkg installed; older copies ignore the member.
        if (debian) {
            std::string debUrl = options.count("--deb-url") ? options["--deb-url"]
                                                             : besideUrl(options["--url"], debian->file.filename());
            macos["debian"] = {{"url", debUrl}, {"sha256", debian->sha256}, {"signature", debian->signature}};
        } else {
            macos.erase("debian");
        }
        quillora::files::writeAtomically(out / "versions.json", manifest.dump(2) + "\n");

        fs::remove_all(work);
        std::cout << zip.string() << "\n" << sha256 << "\n";
        if (debian) std::cout << debian->file.string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        if (!work.empty()) {
            std::error_code ignored;
            fs::remove_all(work, ignored);
        }
        std::cerr << "quillora-release: " << error.what() << "\n";
        return 1;
    }
}
