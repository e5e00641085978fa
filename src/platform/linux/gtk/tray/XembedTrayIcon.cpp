#include "platform/linux/gtk/tray/XembedTrayIcon.h"
#include "platform/linux/gtk/tray/TrayButton.h"
#include "platform/linux/gtk/tray/TrayDropHandler.h"
#include "platform/linux/gtk/tray/TrayIconAccessible.h"
#include "platform/linux/gtk/tray/TrayImage.h"
#include "platform/linux/gtk/tray/TrayMenu.h"
#include "platform/linux/gtk/UserEventTime.h"
#include "platform/linux/gtk/tray/XembedTrayManager.h"
#include <cmath>
#include <gtk/gtkx.h>  // last: Xlib's macros clash with the core's names

namespace quillora {

namespace {

constexpr int iconSize = 18;
constexpr int cellSize = 24;

GdkRGBA themeColour(GtkStyleContext* style, const char* name, GdkRGBA fallback) {
    GdkRGBA colour;
    return gtk_style_context_lookup_color(style, name, &colour) ? colour : fallback;
}

double luminance(const GdkRGBA& colour) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// Trays announce a foreground for a light panel also when theirs is dark, and an icon drawn in it
// alone can vanish. Around the glyph goes an outline at the other end of the scale, so that on any
// panel either the glyph or its outline stands out.
GdkRGBA outlineFor(const GdkRGBA& foreground) {
    return luminance(foreground) < 0.18 ? GdkRGBA{1, 1, 1, 1} : GdkRGBA{0, 0, 0, 1};
}

} // namespace

XembedTrayIcon::XembedTrayIcon(TrayButton& button, const XembedTrayManager& tray) : button_(button), tray_(tray) {
    plug_ = gtk_plug_new(0);
    gtk_widget_set_name(plug_, "quillora-tray");
    gtk_window_set_title(GTK_WINDOW(plug_), "Quillora");
    // A tray with an ARGB visual shows its own background through a transparent icon.
    GdkVisual* visual = tray_.visual();
    bool transparent = visual && gdk_visual_get_depth(visual) == 32;
    if (transparent) {
        gtk_widget_set_visual(plug_, visual);
        gtk_widget_set_app_paintable(plug_, TRUE);
        g_signal_connect(plug_, "draw", G_CALLBACK(onDrawPlug), nullptr);
    }
    g_signal_connect(plug_, "destroy", G_CALLBACK(onDestroy), this);

    box_ = trayAccessible::newEventBox(
        "Quillora", [this]() { button_.clicked(MouseEventType::LeftMouseUp); },
        [this]() { button_.clicked(MouseEventType::RightMouseUp); });
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box_), !transparent);
    gtk_widget_add_events(box_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(box_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer) {
                         return TRUE;
                     }), nullptr);
    g_signal_connect(box_, "button-release-event", G_CALLBACK(onRelease), this);

    // The event box draws the icon itself: a child window of its own would swallow the clicks.
    gtk_widget_set_size_request(box_, cellSize, cellSize);
    g_signal_connect(box_, "draw", G_CALLBACK(onDraw), this);
    gtk_container_add(GTK_CONTAINER(plug_), box_);

    drops_ = std::make_unique<TrayDropHandler>(box_, [this]() { return button_.draggingDestination(); });

    update();
    // Realizes the plug; the tray maps it once embedded.
    gtk_widget_show_all(plug_);
    tray_.requestDock(gtk_plug_get_id(GTK_PLUG(plug_)));
}

XembedTrayIcon::~XembedTrayIcon() {
    if (plug_) gtk_widget_destroy(plug_);
}

void XembedTrayIcon::onDestroy(GtkWidget*, gpointer data) {
    // The tray went away and GTK destroyed the unembedded plug, or we did.
    auto* self = static_cast<XembedTrayIcon*>(data);
    self->drops_.reset();
    self->plug_ = nullptr;
    self->box_ = nullptr;
}

void XembedTrayIcon::update() {
    if (!plug_) return;
    const std::string& tip = button_.toolTip();
    gtk_widget_set_tooltip_text(box_, tip.empty() ? nullptr : tip.c_str());
    if (button_.isHighlighted()) {
        gtk_widget_set_state_flags(box_, GTK_STATE_FLAG_SELECTED, FALSE);
    } else {
        gtk_widget_unset_state_flags(box_, GTK_STATE_FLAG_SELECTED);
    }
    gtk_widget_queue_draw(plug_);
}

void XembedTrayIcon::popUpMenu(const Menu& menu) {
    trayMenu::popUp(menu, box_);
}

gboolean XembedTrayIcon::onRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<XembedTrayIcon*>(data);
    userEventTime::note(event->time);
    if (event->button == GDK_BUTTON_PRIMARY) self->button_.clicked(MouseEventType::LeftMouseUp);
    if (event->button == GDK_BUTTON_SECONDARY) self->button_.clicked(MouseEventType::RightMouseUp);
    return TRUE;
}

gboolean XembedTrayIcon::onDrawPlug(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean XembedTrayIcon::onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<XembedTrayIcon*>(data);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    bool highlighted = self->button_.isHighlighted();

    GdkRGBA foreground;
    if (highlighted) {
        GdkRGBA background = themeColour(style, "theme_selected_bg_color", GdkRGBA{0.21, 0.52, 0.89, 1});
        foreground = themeColour(style, "theme_selected_fg_color", GdkRGBA{1, 1, 1, 1});
        gdk_cairo_set_source_rgba(cr, &background);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
    } else if (!self->tray_.foreground(&foreground)) {
        gtk_style_context_get_color(style, gtk_style_context_get_state(style), &foreground);
    }

    const std::optional<Image>& image = self->button_.image();
    if (!image) return FALSE;
    int scale = gtk_widget_get_scale_factor(widget);
    Pixbuf pixbuf = trayImage::outlined(*image, iconSize * scale, foreground, outlineFor(foreground));
    if (!pixbuf) return FALSE;
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf.get(), scale, gtk_widget_get_window(widget));
    cairo_set_source_surface(cr, surface, (width - iconSize) / 2.0, (height - iconSize) / 2.0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    return FALSE;
}

} // namespace quillora
