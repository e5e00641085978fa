#include "platform/linux/gtk/tray/TrayIconAccessible.h"
#include <gtk/gtk-a11y.h>
#include <array>
#include <memory>
#include <string>
#include <utility>

namespace quillora::trayAccessible {

namespace {

struct Actions {
    std::string name;
    std::array<std::function<void()>, 2> run;
};

constexpr std::array<const char*, 2> actionNames = {"activate", "menu"};
constexpr std::array<const char*, 2> actionDescriptions = {"Shows the main window", "Opens the menu"};
constexpr const char* actionsKey = "quillora-tray-actions";

Actions* actionsOf(AtkAction* action) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
    return widget ? static_cast<Actions*>(g_object_get_data(G_OBJECT(widget), actionsKey)) : nullptr;
}

// The icon may be gone by the time the main loop gets to the action: a destroyed box has no
// parent, and then nothing runs.
struct PendingAction {
    GtkWidget* widget;
    int index;
};

gboolean runPending(gpointer data) {
    auto* pending = static_cast<PendingAction*>(data);
    auto* actions = static_cast<Actions*>(g_object_get_data(G_OBJECT(pending->widget), actionsKey));
    if (actions && gtk_widget_get_parent(pending->widget)) {
        auto run = actions->run[static_cast<size_t>(pending->index)];
        if (run) run();
    }
    return G_SOURCE_REMOVE;
}

void freePending(gpointer data) {
    auto* pending = static_cast<PendingAction*>(data);
    g_object_unref(pending->widget);
    delete pending;
}

} // namespace

} // namespace quillora::trayAccessible

extern "C" {

using QuilloraTrayBox = GtkEventBox;
using QuilloraTrayBoxClass = GtkEventBoxClass;
using QuilloraTrayBoxAccessible = GtkContainerAccessible;
using QuilloraTrayBoxAccessibleClass = GtkContainerAccessibleClass;

GType quillora_tray_box_accessible_get_type(void);
GType quillora_tray_box_get_type(void);
static void quillora_tray_box_accessible_action_init(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(QuilloraTrayBoxAccessible, quillora_tray_box_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, quillora_tray_box_accessible_action_init))

static const char* quillora_tray_box_accessible_get_name(AtkObject* object) {
    if (const char* set = ATK_OBJECT_CLASS(quillora_tray_box_accessible_parent_class)->get_name(object)) return set;
    auto* actions = quillora::trayAccessible::actionsOf(ATK_ACTION(object));
    return actions ? actions->name.c_str() : nullptr;
}

static void quillora_tray_box_accessible_initialize(AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(quillora_tray_box_accessible_parent_class)->initialize(object, data);
    atk_object_set_role(object, ATK_ROLE_PUSH_BUTTON);
}

static void quillora_tray_box_accessible_class_init(QuilloraTrayBoxAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->get_name = quillora_tray_box_accessible_get_name;
    ATK_OBJECT_CLASS(klass)->initialize = quillora_tray_box_accessible_initialize;
}

static void quillora_tray_box_accessible_init(QuilloraTrayBoxAccessible*) {}

static gint quillora_tray_box_accessible_get_n_actions(AtkAction*) {
    return static_cast<gint>(quillora::trayAccessible::actionNames.size());
}

static gboolean quillora_tray_box_accessible_do_action(AtkAction* action, gint index) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
    if (!widget || index < 0 || index >= static_cast<gint>(quillora::trayAccessible::actionNames.size())) return FALSE;
    auto* pending = new quillora::trayAccessible::PendingAction{GTK_WIDGET(g_object_ref(widget)), index};
    g_idle_add_full(G_PRIORITY_DEFAULT, quillora::trayAccessible::runPending, pending,
                    quillora::trayAccessible::freePending);
    return TRUE;
}

static const char* quillora_tray_box_accessible_get_action_name(AtkAction*, gint index) {
    const auto& names = quillora::trayAccessible::actionNames;
    return index >= 0 && index < static_cast<gint>(names.size()) ? names[static_cast<size_t>(index)] : nullptr;
}

static const char* quillora_tray_box_accessible_get_description(AtkAction*, gint index) {
    const auto& texts = quillora::trayAccessible::actionDescriptions;
    return index >= 0 && index < static_cast<gint>(texts.size()) ? texts[static_cast<size_t>(index)] : nullptr;
}

static void quillora_tray_box_accessible_action_init(AtkActionIface* iface) {
    iface->get_n_actions = quillora_tray_box_accessible_get_n_actions;
    iface->do_action = quillora_tray_box_accessible_do_action;
    iface->get_name = quillora_tray_box_accessible_get_action_name;
    iface->get_description = quillora_tray_box_accessible_get_description;
}

G_DEFINE_TYPE(QuilloraTrayBox, quillora_tray_box, GTK_TYPE_EVENT_BOX)

static void quillora_tray_box_class_init(QuilloraTrayBoxClass* klass) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), quillora_tray_box_accessible_get_type());
}

static void quillora_tray_box_init(QuilloraTrayBox*) {}

} // extern "C"

namespace quillora::trayAccessible {

GtkWidget* newEventBox(const char* name, std::function<void()> activate, std::function<void()> menu) {
    GtkWidget* box = GTK_WIDGET(g_object_new(quillora_tray_box_get_type(), nullptr));
    auto* actions = new Actions{name, {std::move(activate), std::move(menu)}};
    g_object_set_data_full(G_OBJECT(box), actionsKey, actions,
                           [](gpointer data) { delete static_cast<Actions*>(data); });
    return box;
}

} // namespace quillora::trayAccessible
