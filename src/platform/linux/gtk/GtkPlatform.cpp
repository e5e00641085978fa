#include "platform/linux/gtk/GtkPlatform.h"
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/linux/gtk/GtkAlert.h"
#include "platform/linux/gtk/GtkHostWindow.h"
#include "platform/linux/gtk/GtkOpenPanel.h"
#include "platform/linux/gtk/TrayStatusItem.h"
#include "platform/linux/gtk/WebGraphicsWarmUp.h"
#include "platform/linux/gtk/WebKitContext.h"

namespace quillora {

namespace {

// Every window's icon, drawn from the application's SVG at the sizes title bars, task switchers and
// docks ask for, up to twice their size for scaled screens: the window manager picks the nearest.
void useAppIconForWindows() {
    auto file = Bundle::main().resource("AppIcon.svg");
    if (!file) return;
    GList* icons = nullptr;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        g_autoptr(GError) error = nullptr;
        GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(file->c_str(), size, size, &error);
        if (!icon) {
            log::info("images", "cannot draw the window icon: ", error->message);
            break;
        }
        icons = g_list_append(icons, icon);
    }
    if (icons) gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

} // namespace

GtkPlatform::GtkPlatform() {
    shell_.setStartupIdSource([this] { return instance_.lastStartupId(); });
    // Before the first window (some 8 ms): windows given the list later keep only one size of it.
    useAppIconForWindows();
}

std::unique_ptr<StatusItem> GtkPlatform::createStatusItem() { return createTrayStatusItem(); }

std::shared_ptr<Window> GtkPlatform::createWindow(Rect contentRect) {
    return std::make_shared<GtkHostWindow>(shell_, contentRect);
}

std::shared_ptr<WebView> GtkPlatform::createWebView(const WebViewConfiguration& configuration) {
    return createWebKitWebView(configuration);
}

void GtkPlatform::prepareWebViews() { warmUpWebGraphics(); }

AlertResult GtkPlatform::runModal(const Alert& alert) { return runModalAlert(alert, queue_, shell_.keyWindow()); }

void GtkPlatform::runOpenPanel(const OpenPanel& panel, Window* parent,
                               std::function<void(std::optional<std::vector<Url>>)> completion) {
    runGtkOpenPanel(panel, parent, std::move(completion));
}

std::optional<Image> GtkPlatform::loadImage(const std::filesystem::path& file) {
    // Reading the whole image proves it decodes (SVG through the rsvg loader), not just its header.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf) {
        log::info("images", "cannot load ", file.string(), ": ", error->message);
        return std::nullopt;
    }
    Image image;
    image.file = file;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    return image;
}

std::shared_ptr<void> GtkPlatform::beginActivity(const std::string&) {
    // Nothing suspends a running process here: the token only has to live as long as asked.
    return std::make_shared<int>(0);
}

} // namespace quillora
