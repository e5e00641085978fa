#include "platform/linux/gtk/tray/TrayImage.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "platform/Log.h"

namespace quillora::trayImage {

namespace {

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
    return found == names.end() ? symbolName.c_str() : found->second.c_str();
}

Pixbuf load(const Image& image, int size, const GdkRGBA& foreground) {
    Pixbuf shape = loadShape(image, size);
    if (!shape || !image.isTemplate) return shape;
    return tinted(shape.get(), foreground);
}

Pixbuf outlined(const Image& image, int size, const GdkRGBA& foreground, const GdkRGBA& outline) {
    Pixbuf glyph = load(image, size, foreground);
    if (!glyph || !image.isTemplate) return glyph;
    Pixbuf result(gdk_pixbuf_copy(glyph.get()));
    const int width = gdk_pixbuf_get_width(glyph.get());
    const int height = gdk_pixbuf_get_height(glyph.get());
    const int stride = gdk_pixbuf_get_rowstride(glyph.get());
    const guchar* in = gdk_pixbuf_read_pixels(glyph.get());
    guchar* out = gdk_pixbuf_get_pixels(result.get());
    const int radius = std::max(1, size / 16);
    auto channel = [](double value) { return value * 255.0; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The outline's cover here: the strongest glyph pixel within the radius.
            int cover = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height || dx * dx + dy * dy > radius * radius + 1) continue;
                    cover = std::max<int>(cover, in[ny * stride + nx * 4 + 3]);
                }
            }
            const guchar* source = in + y * stride + x * 4;
            guchar* target = out + y * stride + x * 4;
            // The glyph over its outline.
            double glyphAlpha = source[3] / 255.0;
            double outlineAlpha = cover / 255.0 * outline.alpha * (1 - glyphAlpha);
            double alpha = glyphAlpha + outlineAlpha;
            if (alpha <= 0) continue;
            const double outlineRgb[3] = {channel(outline.red), channel(outline.green), channel(outline.blue)};
            for (int c = 0; c < 3; ++c) {
                target[c] = static_cast<guchar>((source[c] * glyphAlpha + outlineRgb[c] * outlineAlpha) / alpha + 0.5);
            }
            target[3] = static_cast<guchar>(alpha * 255.0 + 0.5);
        }
    }
    return result;
}

GVariant* pixmaps(const Image& image, const GdkRGBA& foreground, const GdkRGBA& outline) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (int size : {18, 22, 24, 32, 48}) {
        Pixbuf pixbuf = outlined(image, size, foreground, outline);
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
