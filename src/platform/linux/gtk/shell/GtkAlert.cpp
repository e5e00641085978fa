#include "platform/linux/gtk/shell/GtkAlert.h"
#include <gtk/gtk.h>
#include <algorithm>
#include <memory>
#include "platform/Cleanup.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/gtk/shell/GtkHostWindow.h"
#include "platform/linux/gtk/UserEventTime.h"

namespace quillora {

namespace {

// Keeps the queue held for exactly the life of the alert, also when an answer throws.
class QueueHold {
public:
    explicit QueueHold(GlibMainQueue& queue) : queue_(queue) { queue_.hold(); }
    ~QueueHold() { queue_.release(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

private:
    GlibMainQueue& queue_;
};

// Room for the title bar, the buttons and the margins around the texts.
constexpr int frameAllowance = 220;
constexpr int maxTextChars = 60;
constexpr int maxButtonChars = 30;
// The dialog's borders and the room GTK keeps beside its button row.
constexpr int buttonRowAllowance = 60;

GdkRectangle workAreaFor(GtkWindow* parent) {
    GdkRectangle area{0, 0, 1200, 800};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return area;
    GdkMonitor* monitor = nullptr;
    if (parent && gtk_widget_get_window(GTK_WIDGET(parent)))
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)));
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// Texts a page chose can be one endless word: they wrap anywhere, and beyond the screen's
// height they scroll, so the dialog stays on screen with its buttons.
void fitTextsToScreen(GtkMessageDialog* dialog, GtkWindow* parent) {
    GdkRectangle screen = workAreaFor(parent);
    GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (GList* item = children; item; item = item->next) {
        if (!GTK_IS_LABEL(item->data)) continue;
        GtkWidget* label = GTK_WIDGET(item->data);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(label), maxTextChars);
        // Held while it moves: the old container drops its reference before the new one takes one.
        g_autoptr(GtkWidget) moving = GTK_WIDGET(g_object_ref(label));
        gtk_container_remove(GTK_CONTAINER(area), moving);
        gtk_box_pack_start(GTK_BOX(texts), moving, FALSE, FALSE, 0);
    }
    g_list_free(children);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroller), std::max(200, screen.width - frameAllowance));
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), std::max(100, screen.height - frameAllowance));
    gtk_container_add(GTK_CONTAINER(scroller), texts);
    gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(area), scroller, 0);
    // The labels keep their own visibility: an alert without informative text hides the second.
    gtk_widget_show(texts);
    gtk_widget_show(scroller);
}

// A screen reader announces the dialog by these: without them it reads GTK's generic
// "Information" for every alert.
void describeForAssistiveTechnologies(GtkWidget* dialog, const Alert& alert) {
    AtkObject* accessible = gtk_widget_get_accessible(dialog);
    if (!accessible) return;
    atk_object_set_name(accessible, alert.messageText.c_str());
    atk_object_set_description(accessible, alert.informativeText.c_str());
}

// Buttons in one row can be wider than a small (or scaled) screen: their labels wrap, and the row
// becomes a column when it still does not fit.
void fitButtonsToScreen(GtkDialog* dialog, GtkWindow* parent, int count) {
    GtkWidget* first = gtk_dialog_get_widget_for_response(dialog, 0);
    GtkWidget* row = first ? gtk_widget_get_parent(first) : nullptr;
    if (!row || !GTK_IS_ORIENTABLE(row)) return;
    const GdkRectangle screen = workAreaFor(parent);
    for (int index = 0; index < count; ++index) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, index);
        GtkWidget* label = button ? gtk_bin_get_child(GTK_BIN(button)) : nullptr;
        if (!label || !GTK_IS_LABEL(label)) continue;
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(label), maxButtonChars);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    }
    int natural = 0;
    gtk_widget_get_preferred_width(row, nullptr, &natural);
    if (natural > screen.width - buttonRowAllowance) {
        gtk_orientable_set_orientation(GTK_ORIENTABLE(row), GTK_ORIENTATION_VERTICAL);
    }
}

} // namespace

AlertResult runModalAlert(const Alert& alert, GlibMainQueue& queue, Window* parent) {
    auto* host = dynamic_cast<GtkHostWindow*>(parent);
    GtkWindow* transientFor = host && host->isVisible() ? host->gtkWindow() : nullptr;
    const GtkMessageType type = alert.style == Alert::Style::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;

    // A reference of our own, as for every GObject held here; GTK keeps the toplevel alive until it
    // is destroyed, which ends the alert on every way out.
    Owned<GtkWidget, g_object_unref> dialog(GTK_WIDGET(g_object_ref(gtk_message_dialog_new(
        transientFor, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", alert.messageText.c_str()))));
    ScopeExit destroyOnExit([&dialog] { gtk_widget_destroy(dialog.get()); });
    if (!alert.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s",
                                                 alert.informativeText.c_str());
    }
    fitTextsToScreen(GTK_MESSAGE_DIALOG(dialog.get()), transientFor);
    gtk_window_set_title(GTK_WINDOW(dialog.get()), "Quillora");
    gtk_window_set_keep_above(GTK_WINDOW(dialog.get()), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);

    std::vector<std::string> buttons = alert.buttons;
    if (buttons.empty()) buttons.push_back("OK");
    // Added last to first, so that the first (default) button sits at the right, where GTK puts
    // the affirmative answer. Response ids are the button indexes.
    for (int index = static_cast<int>(buttons.size()) - 1; index >= 0; --index) {
        gtk_dialog_add_button(GTK_DIALOG(dialog.get()), buttons[index].c_str(), index);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), 0);
    fitButtonsToScreen(GTK_DIALOG(dialog.get()), transientFor, static_cast<int>(buttons.size()));
    describeForAssistiveTechnologies(dialog.get(), alert);

    GtkWidget* entry = nullptr;
    if (alert.textField) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), alert.textField->c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_widget_set_size_request(entry, 280, -1);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog.get()));
        gtk_container_add(GTK_CONTAINER(area), entry);
        gtk_widget_show(entry);
    }

    gtk_widget_show(dialog.get());
    if (entry) {
        gtk_widget_grab_focus(entry);
    } else if (GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.get()), 0)) {
        gtk_widget_grab_focus(first);
    }
    gtk_window_present_with_time(GTK_WINDOW(dialog.get()), userEventTime::current());

    int response = GTK_RESPONSE_NONE;
    {
        QueueHold hold(queue);
        response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
    }

    AlertResult result;
    // Escape and the window's close button answer the last button.
    if (response < 0 || response >= static_cast<int>(buttons.size())) response = static_cast<int>(buttons.size()) - 1;
    result.button = alertFirstButtonReturn + response;
    if (entry) result.fieldText = gtk_entry_get_text(GTK_ENTRY(entry));
    return result;
}

} // namespace quillora
