#include "platform/linux/gtk/shell/GtkOpenPanel.h"
#include <gtk/gtk.h>
#include <algorithm>
#include <memory>
#include "platform/Cleanup.h"
#include "platform/linux/gtk/shell/GtkHostWindow.h"

namespace quillora {

namespace {

// Lives from the panel's start until its answer.
struct PanelRun {
    Owned<GtkFileChooserNative, g_object_unref> chooser;
    std::function<void(std::optional<std::vector<Url>>)> completion;
};

std::vector<Url> chosenUrls(GtkFileChooser* chooser) {
    std::vector<Url> urls;
    GSList* uris = gtk_file_chooser_get_uris(chooser);
    for (GSList* item = uris; item; item = item->next) {
        if (auto url = Url::parse(static_cast<const char*>(item->data))) urls.push_back(*url);
    }
    g_slist_free_full(uris, g_free);
    return urls;
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<PanelRun> run(static_cast<PanelRun*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    std::optional<std::vector<Url>> result;
    if (response == GTK_RESPONSE_ACCEPT) result = chosenUrls(GTK_FILE_CHOOSER(dialog));
    // Released once the signal emission is over, not from inside it.
    g_idle_add([](gpointer chooser) { g_object_unref(chooser); return gboolean(G_SOURCE_REMOVE); },
               run->chooser.release());
    auto completion = std::move(run->completion);
    completion(std::move(result));
}

// Without a portal the chooser is GTK's own dialog, sized for a common screen and placed below its
// title bar: on a small or scaled screen it reaches past the bottom. It shrinks to the work area
// less room for the frame. (A portal's chooser is another program's window and sizes itself.)
void fitOpenPanelToScreen() {
    constexpr int frameAllowance = 64;
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
        GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
        if (!monitor) continue;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        const int fittedWidth = std::min(width, std::max(area.width - frameAllowance, area.width / 2));
        const int fittedHeight = std::min(height, std::max(area.height - frameAllowance, area.height / 2));
        if (fittedWidth != width || fittedHeight != height) gtk_window_resize(window, fittedWidth, fittedHeight);
    }
}

} // namespace

void runGtkOpenPanel(const OpenPanel& panel, Window* parent,
                     std::function<void(std::optional<std::vector<Url>>)> completion) {
    auto* host = dynamic_cast<GtkHostWindow*>(parent);
    GtkWindow* transientFor = host ? host->gtkWindow() : nullptr;
    const GtkFileChooserAction action = panel.canChooseDirectories && !panel.canChooseFiles
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = panel.prompt.empty() ? nullptr : panel.prompt.c_str();

    auto run = std::make_unique<PanelRun>();
    run->chooser.reset(gtk_file_chooser_native_new(panel.message.c_str(), transientFor, action, accept, nullptr));
    run->completion = std::move(completion);
    GtkFileChooserNative* chooser = run->chooser.get();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), transientFor != nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), panel.allowsMultipleSelection);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);

    if (!panel.allowedContentTypes.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name;
        for (const auto& type : panel.allowedContentTypes) {
            gtk_file_filter_add_mime_type(filter, type.c_str());
            name += (name.empty() ? "" : ", ") + type;
        }
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the floating reference
    }

    g_signal_connect(chooser, "response", G_CALLBACK(onResponse), run.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    fitOpenPanelToScreen();
}

} // namespace quillora
