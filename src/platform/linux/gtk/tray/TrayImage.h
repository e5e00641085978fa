#pragma once
#include <gtk/gtk.h>
#include "platform/Cleanup.h"
#include "platform/Image.h"

namespace quillora {

using Pixbuf = Owned<GdkPixbuf, g_object_unref>;

namespace trayImage {

// The theme icon that stands in for a symbol name of the image.
const char* themeIconName(const std::string& symbolName);

// The image at size × size pixels: the file (an SVG is rendered at that size), else the symbol
// from the icon theme. A template image keeps only its shape and takes `foreground` as colour,
// as a monochrome panel icon should. None when neither can be loaded.
Pixbuf load(const Image& image, int size, const GdkRGBA& foreground);

// A template image's shape in `foreground` inside an outline of `outline` (width 1 pixel per 16 of
// size): legible on any background, where the panel's own colours are unknown.
Pixbuf outlined(const Image& image, int size, const GdkRGBA& foreground, const GdkRGBA& outline);

// The image as StatusNotifierItem icon pixmaps (a(iiay): ARGB32 in network byte order) in a
// few panel sizes, a template image drawn as `outlined`; an empty array when it cannot be loaded.
GVariant* pixmaps(const Image& image, const GdkRGBA& foreground, const GdkRGBA& outline);

} // namespace trayImage
} // namespace quillora
