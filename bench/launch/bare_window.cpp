// The baseline of the launch benchmark: the least a WebKitGTK window needs to show one page, at the
// size and place of Quillora's main window (the work area less 64 px each way, centred) and with
// the web sandbox on as Quillora has it where bubblewrap works. Given several addresses, it shows each
// in a window of its own (the four-windows comparison where no other browser is installed).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <cstring>
#include <vector>

static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) g_print("loaded\n");
}

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    bool sandbox = true;
    std::vector<const char*> urls;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--no-sandbox") == 0) sandbox = false;
        else urls.push_back(argv[index]);
    }
    if (urls.empty()) urls.push_back("http://127.0.0.1:8765/");
    GdkRectangle area{0, 0, 1200, 800};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);

    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), sandbox);
    for (const char* url : urls) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), MAX(area.width - 64, 640), MAX(area.height - 64, 480));
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        gtk_window_set_title(GTK_WINDOW(window), "Bare");
        GtkWidget* view = webkit_web_view_new();
        g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
        gtk_container_add(GTK_CONTAINER(window), view);
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        gtk_widget_show_all(window);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    }
    gtk_main();
    return 0;
}
