#include "platform/linux/gtk/TrayImage.h"
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "platform/Log.h"

namespace quillora::trayImage {

namespace {

// Works on a fresh RGBA copy, so the source stays untouched. Only alpha carries the shape, scaled
// by the colour's own alpha: 200 at colour alpha 0.5 becomes 100. A source without an alpha
// channel counts as opaque and comes out as a solid block.
Pixbuf tinted(GdkPixbuf* source, const GdkRGBA& colour) {
    Pixbuf rgba(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
    if (!rgba) return nullptr;
    int width = gdk_pixbuf_get_width(rgba.get());
    int height = gdk_pixbuf_get_height(rgba.get());
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    guchar* pixels = gdk_pixbuf_get_pixels(rgba.get());
    auto channel = [](double value) { return static_cast<guchar>(value * 255.0 + 0.5); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* pixel = pixels + y * stride + x * 4;
            pixel[0] = channel(colour.red);
            pixel[1] = channel(colour.green);
            pixel[2] = channel(colour.blue);
            pixel[3] = static_cast<guchar>(pixel[3] * colour.alpha + 0.5);
        }
    }
    return rgba;
}

// A file that fails to load is logged, and the symbol name, if there is one, is tried next. Files
// keep their aspect ratio, so the result can be narrower or lower than size.
Pixbuf loadShape(const Image& image, int size) {
    if (image.file) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(image.file->c_str(), size, size, TRUE, &error);
        if (pixbuf) return Pixbuf(pixbuf);
        log::warning("tray", "cannot load the icon ", image.file->string(), ": ", error->message);
        g_clear_error(&error);
    }
    if (image.symbolName.empty()) return nullptr;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, themeIconName(image.symbolName), size,
                                               GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    return Pixbuf(icon);
}

} // namespace

const char* themeIconName(const std::string& symbolName) {
    // A first-aid case has no counterpart in the stock theme; the science symbol is the nearest
    // medical-looking icon that Adwaita ships.
    static const std::map<std::string, std::string> names = {
        {"cross.case", "applications-science-symbolic"},
    };
    auto found = names.find(symbolName);
    // An unmapped name is returned as a pointer into symbolName itself, so it must not be used
    // after the caller's string is gone or changed.
    return found == names.end() ? symbolName.c_str() : found->second.c_str();
}

Pixbuf load(const Image& image, int size, const GdkRGBA& foreground) {
    Pixbuf shape = loadShape(image, size);
    if (!shape || !image.isTemplate) return shape;
    return tinted(shape.get(), foreground);
}

GVariant* pixmaps(const Image& image, const GdkRGBA& foreground) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (int size : {18, 22, 24, 32, 48}) {
        Pixbuf pixbuf = load(image, size, foreground);
        if (!pixbuf) continue;
        Pixbuf rgba(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
        int width = gdk_pixbuf_get_width(rgba.get());
        int height = gdk_pixbuf_get_height(rgba.get());
        int stride = gdk_pixbuf_get_rowstride(rgba.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
        std::vector<guchar> argb(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guchar* in = pixels + y * stride + x * 4;
                guchar* out = &argb[(static_cast<size_t>(y) * width + x) * 4];
                out[0] = in[3];
                out[1] = in[0];
                out[2] = in[1];
                out[3] = in[2];
            }
        }
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", width, height, data);
    }
    return g_variant_builder_end(&builder);
}

} // namespace quillora::trayImage
