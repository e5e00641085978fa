#include "platform/linux/gtk/tray/StatusItemCalls.h"
#include <cstring>

namespace quillora {

namespace {

std::vector<int> intList(GVariant* array) {
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(array, &count, sizeof(gint32)));
    return std::vector<int>(values, values + count);
}

std::vector<std::string> stringList(GVariant* array) {
    std::vector<std::string> list;
    gsize count = g_variant_n_children(array);
    for (gsize index = 0; index < count; ++index) {
        g_autoptr(GVariant) value = g_variant_get_child_value(array, index);
        list.emplace_back(g_variant_get_string(value, nullptr));
    }
    return list;
}

bool typed(GVariant* parameters, const char* type) {
    return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
}

} // namespace

MenuCall readMenuCall(const char* method, GVariant* parameters) {
    using Kind = MenuCall::Kind;
    MenuCall call;
    if (!method) return call;
    if (!std::strcmp(method, "GetLayout") && typed(parameters, "(iias)")) {
        g_autoptr(GVariant) names = nullptr;
        gint32 parent = 0, depth = -1;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        call = {Kind::getLayout, parent, depth, {}, stringList(names), {}};
    } else if (!std::strcmp(method, "GetGroupProperties") && typed(parameters, "(aias)")) {
        g_autoptr(GVariant) ids = nullptr;
        g_autoptr(GVariant) names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        call.kind = Kind::getGroupProperties;
        call.ids = intList(ids);
        call.names = stringList(names);
    } else if (!std::strcmp(method, "GetProperty") && typed(parameters, "(is)")) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        call.kind = Kind::getProperty;
        call.ids = {id};
        call.names = {name};
    } else if (!std::strcmp(method, "Event") && typed(parameters, "(isvu)")) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s@vu)", &id, &name, nullptr, nullptr);
        call.kind = Kind::event;
        call.ids = {id};
        call.events = {{id, name}};
    } else if (!std::strcmp(method, "EventGroup") && typed(parameters, "(a(isvu))")) {
        g_autoptr(GVariantIter) events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        call.kind = Kind::eventGroup;
        gint32 id;
        const gchar* name;
        while (g_variant_iter_next(events, "(i&s@vu)", &id, &name, nullptr, nullptr)) call.events.emplace_back(id, name);
    } else if (!std::strcmp(method, "AboutToShow") && typed(parameters, "(i)")) {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        call.kind = Kind::aboutToShow;
        call.ids = {id};
    } else if (!std::strcmp(method, "AboutToShowGroup") && typed(parameters, "(ai)")) {
        g_autoptr(GVariant) ids = nullptr;
        g_variant_get(parameters, "(@ai)", &ids);
        call.kind = Kind::aboutToShowGroup;
        call.ids = intList(ids);
    }
    return call;
}

ItemCall readItemCall(const char* method, GVariant* parameters) {
    ItemCall call;
    if (!method) return call;
    if (!std::strcmp(method, "Activate")) {
        call.kind = ItemCall::Kind::activate;
    } else if (!std::strcmp(method, "ContextMenu")) {
        call.kind = ItemCall::Kind::contextMenu;
        gint32 x = 0, y = 0;
        if (typed(parameters, "(ii)")) g_variant_get(parameters, "(ii)", &x, &y);
        call.x = x;
        call.y = y;
    }
    return call;
}

} // namespace quillora
