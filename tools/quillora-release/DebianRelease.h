#pragma once
#include <filesystem>
#include <string>

namespace release {

// Removes symbols and debug data from every program (ELF file) of the bundle: a release carries
// what runs. Before signing, since the signature seals the files.
void stripPrograms(const std::filesystem::path& bundle);

struct DebianPackage {
    std::filesystem::path file;   // quillora_<version>_amd64.deb in the output folder
    std::string sha256;
    std::string signature;        // 128 hexadecimal digits, also written to file.sig
};

// Packs the signed bundle with the package maker of the source tree into `out` and signs the
// package with the same key through the signing tool.
DebianPackage makeDebianPackage(const std::filesystem::path& signedBundle, const std::filesystem::path& out,
                                const std::filesystem::path& signingTool, const std::string& keyFile);

// Adds the package to the signed apt repository in `folder` (created when missing), keeping the
// packages it already lists, with the repository maker of the source tree.
void addToAptRepository(const std::filesystem::path& folder, const std::filesystem::path& signingKey,
                        const std::filesystem::path& package);

// The address of a file published in the same folder as the package at `packageUrl`.
std::string besideUrl(const std::string& packageUrl, const std::string& fileName);

} // namespace release
