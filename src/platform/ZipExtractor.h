#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace quillora {

// Unpacks a release package strictly: only regular files, folders and symlinks; no name that could
// leave the destination (one such name anywhere, and nothing is written); files and folders created without following symlinks; symlinks created
// last, each relative and resolving inside the bundle folder.
class ZipExtractor {
public:
    // The name failures are reported under ("quillora-unzip failed.").
    static constexpr const char* name = "quillora-unzip";
    // More than this much unpacked data is refused, so a small package cannot fill the disk.
    static constexpr std::uint64_t maxUnpackedBytes = 4ull * 1024 * 1024 * 1024;

    // An entry that is refused; `entry` is its name as stored in the archive.
    struct UnsafeEntry : std::runtime_error {
        explicit UnsafeEntry(std::string name)
            : std::runtime_error("unsafe entry: " + name), entry(std::move(name)) {}
        std::string entry;
    };
    // Any other failure: an archive that cannot be read, a bad checksum, a write error, a stop.
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The file system ran out of space (or the user's quota) while unpacking.
    struct NoSpace : Failure {
        using Failure::Failure;
    };

    // Unpacks `zip` into the existing folder `destination`; symlinks must resolve strictly inside
    // destination/bundleName. Ends early (Failure) once `stop` asks. Throws UnsafeEntry or Failure.
    static void extract(const std::filesystem::path& zip, const std::filesystem::path& destination,
                        const std::string& bundleName = "Quillora.app", std::stop_token stop = {});
};

} // namespace quillora
