#include "platform/linux/gtk/GtkPlatform.h"
#include <gdk-pixbuf/gdk-pixbuf.h>
#include "platform/Log.h"
#include "platform/linux/gtk/shell/GtkAlert.h"
#include "platform/linux/gtk/shell/GtkHostWindow.h"
#include "platform/linux/gtk/shell/GtkOpenPanel.h"
#include "platform/linux/gtk/tray/TrayStatusItem.h"
#include "platform/linux/gtk/webkit/WebGraphicsWarmUp.h"
#include "platform/linux/gtk/webkit/WebKitContext.h"

namespace quillora {

GtkPlatform::GtkPlatform() {
    // The id is read from the instance at each call, not stored here, so the shell sees later
    // launches too; it skips an id it has already taken.
    shell_.setStartupIdSource([this] { return instance_.lastStartupId(); });
}

std::unique_ptr<StatusItem> GtkPlatform::createStatusItem() { return createTrayStatusItem(); }

std::shared_ptr<Window> GtkPlatform::createWindow(Rect contentRect) {
    return std::make_shared<GtkHostWindow>(shell_, contentRect);
}

std::shared_ptr<WebView> GtkPlatform::createWebView(const WebViewConfiguration& configuration) {
    return createWebKitWebView(configuration);
}

void GtkPlatform::prepareWebViews() { warmUpWebGraphics(); }

// The active window becomes the alert's parent. With none active the parent is null and the dialog
// stands alone.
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
        // GdkPixbuf sets the error whenever it returns null, so the message can be read here.
        log::info("images", "cannot load ", file.string(), ": ", error->message);
        return std::nullopt;
    }
    Image image;
    image.file = file;
    // The size comes from the decoded pixels; the pixbuf itself is released on return, and the
    // image keeps only the path and the dimensions.
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    return image;
}

std::shared_ptr<void> GtkPlatform::processActivityToken(const std::string&) {
    // Nothing suspends a running process here: the token only has to live as long as asked.
    return std::make_shared<int>(0);
}

} // namespace quillora
