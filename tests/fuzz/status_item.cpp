// Any bytes as the arguments of a panel's call on the status item or its exported menu, which any
// local process can make: the first byte picks the method, the rest is its serialised arguments of
// the type the bus has checked.
#include <iterator>
#include "FuzzSupport.h"
#include "platform/linux/gtk/tray/StatusItemCalls.h"

namespace {

struct Method {
    const char* name;
    const char* type;
    bool menu;
};

const Method methods[] = {
    {"GetLayout", "(iias)", true},       {"GetGroupProperties", "(aias)", true},
    {"GetProperty", "(is)", true},       {"Event", "(isvu)", true},
    {"EventGroup", "(a(isvu))", true},   {"AboutToShow", "(i)", true},
    {"AboutToShowGroup", "(ai)", true},  {"ContextMenu", "(ii)", false},
    {"Activate", "(ii)", false},         {"SecondaryActivate", "(ii)", false},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Method& method = methods[data[0] % std::size(methods)];
    GBytes* bytes = g_bytes_new(data + 1, size - 1);
    GVariant* parameters = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(method.type), bytes, FALSE));
    g_bytes_unref(bytes);
    if (method.menu) {
        quillora::MenuCall call = quillora::readMenuCall(method.name, parameters);
        using Kind = quillora::MenuCall::Kind;
        if (call.kind == Kind::unknown) fuzz::fail();
        bool single = call.kind == Kind::getProperty || call.kind == Kind::event || call.kind == Kind::aboutToShow;
        if (single && call.ids.size() != 1) fuzz::fail();
        if (call.kind == Kind::getProperty && call.names.size() != 1) fuzz::fail();
        if (call.kind == Kind::event && call.events.size() != 1) fuzz::fail();
        // The arguments of one method are no call of another.
        if (quillora::readMenuCall(method.name[0] == 'E' ? "GetLayout" : "EventGroup", parameters).kind != Kind::unknown)
            fuzz::fail();
    } else {
        (void)quillora::readItemCall(method.name, parameters);
    }
    g_variant_unref(parameters);
    return 0;
}
