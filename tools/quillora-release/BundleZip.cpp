/*
 * Packs a folder tree into a zip through libzip. The tree is walked once to collect its paths in
 * sorted order, then each path becomes a folder, symlink or file entry, and its Unix mode is set
 * by the index that adding it returned. libzip reads the contents of regular files only when the
 * archive is closed, so the bundle must stay unchanged until zipBundle returns. A failure throws
 * ReleaseProblem.
 */
#include "BundleZip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "ReleaseBundle.h"
#include "platform/Cleanup.h"

namespace fs = std::filesystem;

namespace release {

namespace {

// The reason comes from the archive's last error, so call this before another failing libzip call
// on the archive replaces it.
[[noreturn]] void zipProblem(zip_t* archive, const std::string& what) {
    throw ReleaseProblem(what + ": " + zip_strerror(archive));
}

void setMode(zip_t* archive, zip_int64_t index, mode_t mode) {
    // A zip entry made on Unix keeps its mode in the upper 16 bits of the external attributes:
    // S_IFDIR | 0755 is 0x41ED and is stored as 0x41ED0000.
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16) != 0)
        zipProblem(archive, "cannot set the mode");
}

} // namespace

void zipBundle(const fs::path& bundle, const std::string& topName, const fs::path& zip) {
    int error = 0;
    // Discarded on every way out but the successful close, so no half-written package is left.
    quillora::Owned<zip_t, zip_discard> holder(zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    zip_t* archive = holder.get();
    if (!archive) throw ReleaseProblem("cannot create " + zip.string());

    // std::set keeps "a" before "a/b", so every folder comes before its contents.
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) paths.insert(entry.path());

    zip_int64_t top = zip_dir_add(archive, topName.c_str(), ZIP_FL_ENC_UTF_8);
    if (top < 0) zipProblem(archive, "cannot add " + topName);
    setMode(archive, top, S_IFDIR | 0755);

    for (const auto& path : paths) {
        std::string name = topName + "/" + path.lexically_relative(bundle).string();
        struct stat status;
        // lstat describes a link itself; stat would follow it, and the symlink branch below would
        // never be taken.
        if (::lstat(path.c_str(), &status) != 0) throw ReleaseProblem("cannot read " + path.string());
        zip_int64_t index = -1;
        if (S_ISDIR(status.st_mode)) {
            index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else if (S_ISLNK(status.st_mode)) {
            std::string target = fs::read_symlink(path).string();
            // The buffer must outlive zip_close: let libzip own a copy.
            void* copy = std::malloc(target.size() ? target.size() : 1);
            std::memcpy(copy, target.data(), target.size());
            zip_source_t* source = zip_source_buffer(archive, copy, target.size(), 1);
            if (!source) {
                std::free(copy);
                zipProblem(archive, "cannot add " + name);
            }
            index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // libzip takes over the source only when the add succeeds; after a failure it is still
            // ours to free.
            if (index < 0) zip_source_free(source);
        } else if (S_ISREG(status.st_mode)) {
            zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
            if (!source) zipProblem(archive, "cannot add " + name);
            index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) zip_source_free(source);
        } else {
            throw ReleaseProblem("not a regular file, folder or symlink: " + path.string());
        }
        if (index < 0) zipProblem(archive, "cannot add " + name);
        // The mode includes the file type bits. Without S_IFLNK an unpacker would write a plain
        // file holding the target's path.
        setMode(archive, index, status.st_mode);
    }
    // A failed zip_close leaves the archive open, so its error text can still be read here and the
    // holder discards it afterwards.
    if (zip_close(archive) != 0) throw ReleaseProblem("cannot write " + zip.string() + ": " + zip_strerror(archive));
    holder.release();  // zip_close has freed it
}

} // namespace release
