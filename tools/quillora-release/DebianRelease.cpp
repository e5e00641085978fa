#include "DebianRelease.h"

#include <cstdlib>
#include <fstream>
#include <vector>
#include "ReleaseBundle.h"
#include "platform/Files.h"
#include "platform/Task.h"

namespace fs = std::filesystem;

namespace release {

namespace {

// Goes by the first four bytes, since a shared library may have neither a telling name nor an
// execute bit. A file that cannot be opened or is shorter than four bytes counts as no program.
bool isElf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    char magic[4] = {};
    stream.read(magic, 4);
    return stream.gcount() == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string runTool(const fs::path& tool, const std::vector<std::string>& arguments) {
    auto result = quillora::Task::run(tool, arguments);
    if (result.status != 0)
        throw ReleaseProblem(tool.filename().string() + " failed: " + result.output);
    return result.output;
}

fs::path packagingTool(const char* name) {
    // A checkout other than the one this tool was built from can be named.
    if (const char* folder = std::getenv("QUILLORA_PACKAGING_DIR"); folder && *folder)
        return fs::path(folder) / name;
    return fs::path(QUILLORA_PACKAGING_DIR) / name;
}

} // namespace

void stripPrograms(const fs::path& bundle) {
    std::vector<std::string> arguments = {"--strip-unneeded", "--remove-section=.comment", "--remove-section=.note"};
    std::size_t programs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        // is_regular_file follows links, so without the symlink test a linked program would be
        // listed twice, or one outside the bundle would be stripped.
        if (!entry.is_regular_file() || entry.is_symlink() || !isElf(entry.path())) continue;
        arguments.push_back(entry.path().string());
        ++programs;
    }
    // A bundle without programs does not need strip to be installed.
    if (programs == 0) return;
    auto strip = quillora::programInPath("strip");
    if (!strip) throw ReleaseProblem("strip not found on PATH (binutils)");
    runTool(*strip, arguments);
}

DebianPackage makeDebianPackage(const fs::path& signedBundle, const fs::path& out, const fs::path& signingTool,
                                const std::string& keyFile) {
    fs::path maker = packagingTool("make-deb");
    if (!fs::exists(maker)) throw ReleaseProblem("no package maker at " + maker.string());
    std::string printed = runTool(maker, {signedBundle.string(), out.string()});
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
    // The maker prints the package's path last.
    fs::path file = printed.substr(printed.rfind('\n') == std::string::npos ? 0 : printed.rfind('\n') + 1);
    if (!fs::is_regular_file(file)) throw ReleaseProblem("the package maker made no package");

    runTool(signingTool, {"--sign-file", file.string(), "--key", keyFile});
    auto signature = quillora::files::read(file.string() + ".sig");
    if (!signature || signature->size() < 128) throw ReleaseProblem("the package was not signed");
    return {file, sha256OfFile(file), signature->substr(0, 128)};
}

void addToAptRepository(const fs::path& folder, const fs::path& signingKey, const fs::path& package) {
    fs::path maker = packagingTool("make-apt-repository");
    if (!fs::exists(maker)) throw ReleaseProblem("no repository maker at " + maker.string());
    runTool(maker, {folder.string(), signingKey.string(), package.string()});
}

std::string besideUrl(const std::string& packageUrl, const std::string& fileName) {
    // The query is cut off before the last slash is sought, since it may hold slashes too:
    // "/dl/a.zip?from=/x" with "b.deb" gives "/dl/b.deb".
    auto end = packageUrl.find_first_of("?#");
    std::string path = packageUrl.substr(0, end);
    auto slash = path.rfind('/');
    if (slash == std::string::npos) throw ReleaseProblem("not an address: " + packageUrl);
    return path.substr(0, slash + 1) + fileName;
}

} // namespace release
