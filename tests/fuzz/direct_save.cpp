// Any bytes as the name a drag source proposes in its XdndDirectSave0 property: none, or one plain
// name that cannot reach outside the folder it is saved into.
#include "FuzzSupport.h"
#include <filesystem>
#include "platform/PathPieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto name = quillora::paths::singleName(fuzz::bytes(data, size));
    if (!name) return 0;
    if (name->empty() || *name == "." || *name == ".." || name->find_first_of(std::string("/\0", 2)) != std::string::npos)
        fuzz::fail();
    std::filesystem::path inside = std::filesystem::path("/drop") / *name;
    if (inside.parent_path() != "/drop" || inside.lexically_normal() != inside) fuzz::fail();
    return 0;
}
