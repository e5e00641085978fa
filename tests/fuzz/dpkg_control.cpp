// Any bytes as the output root's Debian helper reads from dpkg-deb --field and dpkg-query -S: a
// field's value is one line, and an owner is one package name.
#include "ControlFields.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string output = fuzz::bytes(data, size);
    for (const char* name : {"Package", "Version"}) {
        std::string value = dpkgupdate::controlField(output, name);
        if (value.find('\n') != std::string::npos) fuzz::fail();
        if (!value.empty() && output.find(std::string(name) + ": " + value) == std::string::npos) fuzz::fail();
    }
    if (auto owner = dpkgupdate::owningPackage(output)) {
        if (owner->empty() || owner->find_first_of(":, \n") != std::string::npos) fuzz::fail();
    }
    return 0;
}
