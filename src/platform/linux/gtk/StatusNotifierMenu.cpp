#include "platform/linux/gtk/StatusNotifierMenu.h"
#include <cstring>
#include <memory>
#include "platform/MainQueue.h"

namespace quillora {

namespace {

// GDBus checks the argument types of a call against this text before onCall runs, so the formats
// given to g_variant_get must be changed together with it.
const char* const interfaceXml = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)XML";

GVariant* emptyIntArray() {
    return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
}

} // namespace

StatusNotifierMenu::StatusNotifierMenu(GDBusConnection* connection,
                                       std::function<void(std::function<void()>)> aboutToShow)
    : connection_(connection), aboutToShow_(std::move(aboutToShow)) {
    entries_.push_back(Entry{});
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
    static const GDBusInterfaceVTable table = {onCall, onGetProperty, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, objectPath, node->interfaces[0], &table, this,
                                                      nullptr, nullptr);
}

StatusNotifierMenu::~StatusNotifierMenu() {
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
}

void StatusNotifierMenu::add(const Menu& menu, int parent) {
    for (const MenuItem& item : menu.items) {
        int id = static_cast<int>(entries_.size());
        entries_.push_back(Entry{id, parent, item, {}});
        entries_[parent].children.push_back(id);
        if (item.submenu) add(*item.submenu, id);
    }
}

void StatusNotifierMenu::setMenu(const Menu& menu) {
    entries_.clear();
    entries_.push_back(Entry{});
    add(menu, 0);
    ++revision_;
    g_dbus_connection_emit_signal(connection_, nullptr, objectPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

GVariant* StatusNotifierMenu::properties(int id) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    const Entry& entry = entries_[id];
    if (id == 0 || !entry.children.empty()) {
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    if (id != 0) {
        if (entry.item.isSeparator) {
            g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(entry.item.title.c_str()));
            g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(entry.item.enabled));
        }
        g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierMenu::layout(int id, int depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (int child : entries_[id].children) {
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1));
        }
    }
    return g_variant_new("(i@a{sv}@av)", id, properties(id), g_variant_builder_end(&children));
}

void StatusNotifierMenu::event(int id, const char* name) {
    if (std::strcmp(name, "clicked") != 0) return;
    if (id <= 0 || id >= static_cast<int>(entries_.size())) return;
    const MenuItem& item = entries_[id].item;
    if (item.isSeparator || !item.enabled || !item.perform) return;
    // Through the main queue, as a click: a modal alert holds it back.
    MainQueue::main().async(item.perform);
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
    auto* self = static_cast<StatusNotifierMenu*>(data);
    int count = static_cast<int>(self->entries_.size());
    if (!std::strcmp(method, "GetLayout")) {
        gint32 parent = 0, depth = -1;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
        if (parent < 0 || parent >= count) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such item");
            return;
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth)));
    } else if (!std::strcmp(method, "GetGroupProperties")) {
        GVariantIter* ids = nullptr;
        g_variant_get(parameters, "(ai@as)", &ids, nullptr);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id;
        while (g_variant_iter_next(ids, "i", &id)) {
            if (id >= 0 && id < count) g_variant_builder_add(&builder, "(i@a{sv})", id, self->properties(id));
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (!std::strcmp(method, "GetProperty")) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        GVariant* value = nullptr;
        if (id >= 0 && id < count) {
            g_autoptr(GVariant) all = g_variant_ref_sink(self->properties(id));
            value = g_variant_lookup_value(all, name, nullptr);
        }
        if (!value) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
    } else if (!std::strcmp(method, "Event")) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s@vu)", &id, &name, nullptr, nullptr);
        self->event(id, name);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (!std::strcmp(method, "EventGroup")) {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        gint32 id;
        const gchar* name;
        while (g_variant_iter_next(events, "(i&s@vu)", &id, &name, nullptr, nullptr)) self->event(id, name);
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", emptyIntArray()));
    } else if (!std::strcmp(method, "AboutToShow")) {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (id != 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
            return;
        }
        // The reply waits until the core has answered the right click with its menu.
        unsigned before = self->revision_;
        self->aboutToShow_([self, before, invocation, alive = std::weak_ptr<int>(self->alive_)]() {
            gboolean changed = alive.lock() && self->revision_ != before;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
        });
    } else if (!std::strcmp(method, "AboutToShowGroup")) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", emptyIntArray(), emptyIntArray()));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    }
}

} // namespace quillora
