#pragma once
#include <plist/plist.h>
#include <cstdint>

namespace quillora {

// libplist, loaded by soname rather than linked: Debian 12 ships 2.2 as libplist-2.0.so.3, Debian 13
// 2.6 as libplist-2.0.so.4, and one build runs on both. The types are declared here, not taken from
// the header, because 2.6 changed three calls: the parser takes a fourth argument (the format it
// found: 2.6 also reads JSON and OpenStep lists, which are refused here as 2.2 refuses them), the
// writer returns an error code, and its buffer is freed by plist_mem_free (plist_to_xml_free is
// gone). Both header versions compile.
struct PlistLibrary {
    plist_t (*newString)(const char*);
    plist_t (*newBool)(uint8_t);
    plist_t (*newUint)(uint64_t);
    plist_t (*newReal)(double);
    plist_t (*newArray)();
    plist_t (*newDict)();
    void (*free)(plist_t);
    void (*arrayAppendItem)(plist_t, plist_t);
    uint32_t (*arrayGetSize)(plist_t);
    plist_t (*arrayGetItem)(plist_t, uint32_t);
    void (*dictSetItem)(plist_t, const char*, plist_t);
    plist_t (*dictGetItem)(plist_t, const char*);
    void (*dictNewIter)(plist_t, plist_dict_iter*);
    void (*dictNextItem)(plist_t, plist_dict_iter, char**, plist_t*);
    plist_type (*getNodeType)(plist_t);
    void (*getBoolVal)(plist_t, uint8_t*);
    void (*getUintVal)(plist_t, uint64_t*);
    void (*getRealVal)(plist_t, double*);
    const char* (*getStringPtr)(plist_t, uint64_t*);

    // A parsed tree, or null, from XML or binary bytes.
    plist_t fromMemory(const char* bytes, uint32_t length) const;
    // XML of `node` (null when it cannot be written), to be given back to freeXml.
    void toXml(plist_t node, char** xml, uint32_t* length) const;
    void freeXml(char* xml) const { freeXml_(xml); }

    // Loads the library on the first call (from any thread). Null when it cannot be loaded; `why`
    // says then why (the same text on every call).
    static const PlistLibrary* get(const char** why = nullptr);

    // What get() has loaded; the calls that differ between the releases are set apart.
    void (*fromMemory3_)(const char*, uint32_t, plist_t*);
    int (*fromMemory4_)(const char*, uint32_t, plist_t*, int*);
    void (*toXml3_)(plist_t, char**, uint32_t*);
    int (*toXml4_)(plist_t, char**, uint32_t*);
    void (*freeXml_)(void*);
};

} // namespace quillora
