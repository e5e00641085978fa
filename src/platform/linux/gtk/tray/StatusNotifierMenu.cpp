#include "platform/linux/gtk/tray/StatusNotifierMenu.h"
#include "platform/linux/gtk/tray/StatusItemCalls.h"
#include <algorithm>
#include <cstring>
#include <string>
#include "platform/linux/dbus/TrayInterfaces.h"

namespace quillora {

namespace {

constexpr const char* interfaceName = "com.canonical.dbusmenu";

GVariant* intArray(const std::vector<int>& values) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(), sizeof(gint32));
}

// The key combination as the protocol spells it: modifier names, then the key.
GVariant* shortcut(const MenuItem& item) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    if (item.modifiers & modifier::command) g_variant_builder_add(&keys, "s", "Control");
    if (item.modifiers & modifier::shift) g_variant_builder_add(&keys, "s", "Shift");
    g_variant_builder_add(&keys, "s", item.keyEquivalent.c_str());
    GVariantBuilder combinations;
    g_variant_builder_init(&combinations, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&combinations, g_variant_builder_end(&keys));
    return g_variant_builder_end(&combinations);
}

} // namespace

bool StatusNotifierMenu::sameShape(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t id = 0; id < a.size(); ++id) {
        if (a[id].parent != b[id].parent || a[id].children != b[id].children) return false;
        if (a[id].item.isSeparator != b[id].item.isSeparator) return false;
        // A shortcut that goes away is a removed property; a new layout says so more simply.
        if (a[id].item.keyEquivalent.empty() != b[id].item.keyEquivalent.empty()) return false;
    }
    return true;
}

StatusNotifierMenu::StatusNotifierMenu(GDBusConnection* connection, std::function<void(const MenuItem&)> chosen)
    : connection_(connection), chosen_(std::move(chosen)) {
    entries_.push_back(Entry{});
    static const GDBusInterfaceVTable table = {onCall, onGetProperty, nullptr, {}};
    exported_.add(connection_, objectPath, dbusInterfaces::dbusmenu, table, this);
}

StatusNotifierMenu::~StatusNotifierMenu() = default;

void StatusNotifierMenu::setMenu(const Menu& menu) {
    std::vector<Entry> entries(1);
    auto add = [&entries](auto& self, const Menu& part, int parent) -> void {
        for (const MenuItem& item : part.items) {
            int id = static_cast<int>(entries.size());
            entries.push_back(Entry{parent, item, {}});
            entries[parent].children.push_back(id);
            if (item.submenu) self(self, *item.submenu, id);
        }
    };
    add(add, menu, 0);

    if (!sameShape(entries, entries_)) {
        entries_ = std::move(entries);
        ++revision_;
        g_dbus_connection_emit_signal(connection_, nullptr, objectPath, interfaceName, "LayoutUpdated",
                                      g_variant_new("(ui)", revision_, 0), nullptr);
        return;
    }

    // The same entries with other texts or states: only what differs is sent.
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    bool any = false;
    for (size_t id = 1; id < entries.size(); ++id) {
        const MenuItem& before = entries_[id].item;
        const MenuItem& after = entries[id].item;
        GVariantBuilder changes;
        g_variant_builder_init(&changes, G_VARIANT_TYPE("a{sv}"));
        bool changed = false;
        if (before.title != after.title) {
            g_variant_builder_add(&changes, "{sv}", "label", g_variant_new_string(after.title.c_str()));
            changed = true;
        }
        if (before.enabled != after.enabled) {
            g_variant_builder_add(&changes, "{sv}", "enabled", g_variant_new_boolean(after.enabled));
            changed = true;
        }
        if (before.keyEquivalent != after.keyEquivalent || before.modifiers != after.modifiers) {
            g_variant_builder_add(&changes, "{sv}", "shortcut", shortcut(after));
            changed = true;
        }
        GVariant* properties = g_variant_builder_end(&changes);
        if (changed) {
            g_variant_builder_add(&updated, "(i@a{sv})", static_cast<gint32>(id), properties);
            any = true;
        } else {
            g_variant_unref(g_variant_ref_sink(properties));
        }
    }
    // The actions are new closures even when nothing shows a difference.
    entries_ = std::move(entries);
    GVariant* updates = g_variant_builder_end(&updated);
    if (!any) {
        g_variant_unref(g_variant_ref_sink(updates));
        return;
    }
    ++revision_;
    g_dbus_connection_emit_signal(connection_, nullptr, objectPath, interfaceName, "ItemsPropertiesUpdated",
                                  g_variant_new("(@a(ia{sv})@a(ias))", updates,
                                                g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
                                  nullptr);
}

GVariant* StatusNotifierMenu::properties(int id, const std::vector<std::string>& names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* name, GVariant* value) {
        if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
            g_variant_builder_add(&builder, "{sv}", name, value);
        } else {
            g_variant_unref(g_variant_ref_sink(value));
        }
    };
    const Entry& entry = entries_[id];
    if (id == 0 || !entry.children.empty()) add("children-display", g_variant_new_string("submenu"));
    if (id != 0) {
        if (entry.item.isSeparator) {
            add("type", g_variant_new_string("separator"));
        } else {
            add("label", g_variant_new_string(entry.item.title.c_str()));
            add("enabled", g_variant_new_boolean(entry.item.enabled));
            if (!entry.item.keyEquivalent.empty()) add("shortcut", shortcut(entry.item));
        }
        add("visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierMenu::layout(int id, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (int child : entries_[id].children) {
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
        }
    }
    return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
}

void StatusNotifierMenu::clicked(const std::vector<int>& ids) {
    std::vector<MenuItem> items;
    for (int id : ids) {
        if (id > 0 && exists(id)) items.push_back(entries_[id].item);
    }
    if (items.empty()) return;
    // The panel gets its answer before quitting can end the process, so it sees no NoReply.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    for (const MenuItem& item : items) chosen_(item);
}

GVariant* StatusNotifierMenu::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* name, GError**, gpointer) {
    if (!std::strcmp(name, "Version")) return g_variant_new_uint32(3);
    if (!std::strcmp(name, "TextDirection")) return g_variant_new_string("ltr");
    if (!std::strcmp(name, "Status")) return g_variant_new_string("normal");
    if (!std::strcmp(name, "IconThemePath")) return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

void StatusNotifierMenu::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<StatusNotifierMenu*>(data)->call(method, parameters, invocation);
}

void StatusNotifierMenu::call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    auto noSuchItem = [invocation] {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such item");
    };
    using Kind = MenuCall::Kind;
    MenuCall request = readMenuCall(method, parameters);
    if (request.kind == Kind::getLayout) {
        if (!exists(request.parent)) return noSuchItem();
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout(request.parent, request.depth, request.names)));
    } else if (request.kind == Kind::getGroupProperties) {
        std::vector<int> ids = request.ids;
        // No ids asks for every entry.
        if (ids.empty()) {
            for (int id = 0; id < static_cast<int>(entries_.size()); ++id) ids.push_back(id);
        }
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        for (int id : ids) {
            if (exists(id)) g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id, request.names));
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (request.kind == Kind::getProperty) {
        int id = request.ids.front();
        if (!exists(id)) return noSuchItem();
        g_autoptr(GVariant) all = g_variant_ref_sink(properties(id));
        GVariant* value = g_variant_lookup_value(all, request.names.front().c_str(), nullptr);
        if (!value) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
    } else if (request.kind == Kind::event) {
        auto [id, name] = request.events.front();
        if (!exists(id)) return noSuchItem();
        bool click = name == "clicked";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // "opened", "closed" and "hovered" need nothing: the layout is always current.
        if (click) clicked({id});
    } else if (request.kind == Kind::eventGroup) {
        std::vector<int> clicks, errors;
        for (const auto& [id, name] : request.events) {
            if (!exists(id)) errors.push_back(id);
            else if (name == "clicked") clicks.push_back(id);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", intArray(errors)));
        clicked(clicks);
    } else if (request.kind == Kind::aboutToShow) {
        if (!exists(request.ids.front())) return noSuchItem();
        // The exported layout is always the current one: nothing to fetch again.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (request.kind == Kind::aboutToShowGroup) {
        std::vector<int> errors;
        for (int id : request.ids) {
            if (!exists(id)) errors.push_back(id);
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ai@ai)", intArray({}), intArray(errors)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    }
}

} // namespace quillora
