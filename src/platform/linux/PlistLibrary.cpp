#include "platform/linux/PlistLibrary.h"
#include <string_view>
#include "platform/linux/LoadedLibrary.h"

namespace quillora {

namespace {

// plist_format_t of 2.6: the two formats 2.2 reads.
constexpr int formatXml = 1;
constexpr int formatBinary = 2;

} // namespace

plist_t PlistLibrary::fromMemory(const char* bytes, uint32_t length) const {
    plist_t root = nullptr;
    if (!fromMemory4_) {
        fromMemory3_(bytes, length, &root);
        return root;
    }
    int format = 0;
    fromMemory4_(bytes, length, &root, &format);
    if (root && format != formatXml && format != formatBinary) {
        this->free(root);
        return nullptr;
    }
    return root;
}

void PlistLibrary::toXml(plist_t node, char** xml, uint32_t* length) const {
    if (toXml4_)
        toXml4_(node, xml, length);
    else
        toXml3_(node, xml, length);
}

const PlistLibrary* PlistLibrary::get(const char** why) {
    return LoadedLibrary::table<PlistLibrary>({"libplist-2.0.so.3", "libplist-2.0.so.4"}, "the property-list library",
                                              "plist", why, [](LoadedLibrary& library, PlistLibrary& api) {
        bool complete =
            library.find("plist_new_string", api.newString) && library.find("plist_new_bool", api.newBool) &&
            library.find("plist_new_uint", api.newUint) && library.find("plist_new_real", api.newReal) &&
            library.find("plist_new_array", api.newArray) && library.find("plist_new_dict", api.newDict) &&
            library.find("plist_free", api.free) && library.find("plist_array_append_item", api.arrayAppendItem) &&
            library.find("plist_array_get_size", api.arrayGetSize) &&
            library.find("plist_array_get_item", api.arrayGetItem) &&
            library.find("plist_dict_set_item", api.dictSetItem) && library.find("plist_dict_get_item", api.dictGetItem) &&
            library.find("plist_dict_new_iter", api.dictNewIter) &&
            library.find("plist_dict_next_item", api.dictNextItem) &&
            library.find("plist_get_node_type", api.getNodeType) && library.find("plist_get_bool_val", api.getBoolVal) &&
            library.find("plist_get_uint_val", api.getUintVal) && library.find("plist_get_real_val", api.getRealVal) &&
            library.find("plist_get_string_ptr", api.getStringPtr);
        if (!complete) return false;
        // The soname says which form of the two changed calls this library has.
        if (std::string_view(library.soname()) == "libplist-2.0.so.3")
            return library.find("plist_from_memory", api.fromMemory3_) && library.find("plist_to_xml", api.toXml3_) &&
                   library.find("plist_to_xml_free", api.freeXml_);
        return library.find("plist_from_memory", api.fromMemory4_) && library.find("plist_to_xml", api.toXml4_) &&
               library.find("plist_mem_free", api.freeXml_);
    });
}

} // namespace quillora
