// Any bytes given to the property-list reader: it answers with a value or none, never a crash.
#include "FuzzSupport.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto value = quillora::plist::parse(bytes);
    // What was read can be written again; the writer meets every shape the reader makes.
    if (value) (void)quillora::plist::toXml(*value);
    return 0;
}
