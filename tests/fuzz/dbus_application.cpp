// Any bytes as the arguments of a call on the application's bus name, which any local process can
// make: the first byte picks Activate or Open, the rest is the call's serialised arguments of the
// type the bus has checked. Only file addresses come out of an Open.
#include "FuzzSupport.h"
#include "platform/linux/ApplicationCall.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool activate = data[0] & 1;
    const GVariantType* type = G_VARIANT_TYPE(activate ? "(a{sv})" : "(asa{sv})");
    GBytes* bytes = g_bytes_new(data + 1, size - 1);
    GVariant* parameters = g_variant_ref_sink(g_variant_new_from_bytes(type, bytes, FALSE));
    g_bytes_unref(bytes);
    auto call = quillora::readApplicationCall(activate ? "Activate" : "Open", parameters);
    if (!call || call->activate != activate) fuzz::fail();
    for (const quillora::Url& file : call->files)
        if (!file.isFile()) fuzz::fail();
    if (activate && !call->files.empty()) fuzz::fail();
    // Another method, or another type, is no call at all.
    if (quillora::readApplicationCall("Quit", parameters)) fuzz::fail();
    if (quillora::readApplicationCall(activate ? "Open" : "Activate", parameters)) fuzz::fail();
    g_variant_unref(parameters);
    return 0;
}
