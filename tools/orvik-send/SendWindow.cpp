/*
 * Builds a small GTK window from a parsed request and runs it until it closes. The heading depends
 * on whether the request is a print or a list of files, and the labels below it show names cut
 * down from their paths. The button and the timer both destroy the window, and its destroy signal
 * stops the main loop so that showWindow can return.
 */
#include "SendWindow.h"
#include <gtk/gtk.h>
#include <filesystem>

namespace orvik {

namespace {

constexpr guint closeAfterSeconds = 10;

// A title that is present marks a print, even when it is empty, so it is tested before the files
// are counted. Two files without a title give "2 Dokumente an Orvik senden".
std::string heading(const Request& request) {
    if (request.title) return "Druckauftrag an Orvik senden";
    if (request.files.size() == 1) return "1 Dokument an Orvik senden";
    return std::to_string(request.files.size()) + " Dokumente an Orvik senden";
}

// File names as the user knows them; a name that is not UTF-8 is shown in its display form.
std::string displayName(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a slash, such as "/tmp/scan/", has no file name, so the whole path is
    // shown.
    if (name.empty()) name = path;
    gchar* shown = g_filename_display_name(name.c_str());
    std::string result = shown;
    g_free(shown);
    return result;
}

} // namespace

void showWindow(const Request& request, int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv)) return;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Orvik");
    gtk_window_set_default_size(GTK_WINDOW(window), 360, -1);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkWidget* title = gtk_label_new(heading(request).c_str());
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);

    if (request.title && !request.title->empty()) {
        GtkWidget* job = gtk_label_new(displayName(*request.title).c_str());
        gtk_label_set_xalign(GTK_LABEL(job), 0);
        gtk_box_pack_start(GTK_BOX(box), job, FALSE, FALSE, 0);
    }
    for (const std::string& file : request.files) {
        GtkWidget* label = gtk_label_new(displayName(file).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    }

    GtkWidget* close = gtk_button_new_with_label("Schließen");
    // Swapped, so the handler gets the window, not the button, as the widget to destroy.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    gtk_box_pack_end(GTK_BOX(box), close, FALSE, FALSE, 0);

    g_timeout_add_seconds(closeAfterSeconds, [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
    }, window);

    gtk_widget_show_all(window);
    gtk_main();
}

} // namespace orvik
