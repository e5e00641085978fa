// Any bytes as the file name a page suggests for a download: the file is made inside the download
// folder, under a name of at most 255 bytes, never over one that exists.
#include <cstdlib>
#include <filesystem>
#include "FuzzSupport.h"
#include "web/DownloadNames.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quillora-fuzz-downloads-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    std::string name = quillora::safeFileName(fuzz::bytes(data, size));
    fs::path first = quillora::reserve(folder, name);
    fs::path second = quillora::reserve(folder, name);
    for (const fs::path& file : {first, second})
        if (file.parent_path() != folder || file.filename().string().size() > 255 || !fs::is_regular_file(file))
            fuzz::fail();
    if (first == second) fuzz::fail();
    fs::remove(first);
    fs::remove(second);
    return 0;
}
