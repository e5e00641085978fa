#include "platform/linux/gtk/TrayDropHandler.h"
#include <cstring>

namespace quillora {

TrayDropHandler::TrayDropHandler(GtkWidget* widget, std::function<DraggingDestination*()> destination)
    : widget_(widget), destination_(std::move(destination)), uriList_(gdk_atom_intern_static_string("text/uri-list")) {
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    // No default behaviour: whether a drag is accepted is the core's decision, made per event.
    gtk_drag_dest_set(widget_, GtkDestDefaults(0), targets, 1, GDK_ACTION_COPY);
    handlers_ = {
        g_signal_connect(widget_, "drag-motion", G_CALLBACK(onMotion), this),
        g_signal_connect(widget_, "drag-leave", G_CALLBACK(onLeave), this),
        g_signal_connect(widget_, "drag-drop", G_CALLBACK(onDrop), this),
        g_signal_connect(widget_, "drag-data-received", G_CALLBACK(onDataReceived), this),
    };
}

TrayDropHandler::~TrayDropHandler() {
    if (leaveIdle_) g_source_remove(leaveIdle_);
    for (gulong handler : handlers_) g_signal_handler_disconnect(widget_, handler);
}

std::vector<Url> TrayDropHandler::fileUrls(const std::vector<std::string>& uris) {
    std::vector<Url> urls;
    for (const std::string& uri : uris) {
        g_autofree gchar* host = nullptr;
        g_autofree gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // A file on another host is no file this machine can hand on; a web link that a browser
        // drags along with files is no file either. Both are left out, the files still go.
        if (path && (!host || std::strcmp(host, "localhost") == 0)) urls.push_back(Url::fromFilePath(path));
    }
    return urls;
}

void TrayDropHandler::reset() {
    context_ = nullptr;
    requested_ = false;
    info_.reset();
    entered_ = false;
    dropping_ = false;
}

void TrayDropHandler::startDrag(GdkDragContext* context) {
    if (leaveIdle_) {
        g_source_remove(leaveIdle_);
        leaveIdle_ = 0;
        if (entered_ && context != context_) {
            if (DraggingDestination* destination = destination_()) destination->draggingExited();
        }
    }
    if (context == context_) return;
    reset();
    context_ = context;
}

gboolean TrayDropHandler::onMotion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* self = static_cast<TrayDropHandler*>(data);
    self->startDrag(context);
    if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
        // Text, or anything else without a uri-list: the core sees a drag that carries no files.
        self->info_ = Info{};
    } else if (!self->info_ && !self->requested_) {
        self->requested_ = true;
        gtk_drag_get_data(widget, context, self->uriList_, time);
    }
    self->hover(context, time);
    return TRUE;
}

void TrayDropHandler::hover(GdkDragContext* context, guint time) {
    DraggingDestination* destination = destination_();
    if (!info_ || !destination) {
        gdk_drag_status(context, GdkDragAction(0), time);
        return;
    }
    DragOperation operation;
    if (!entered_) {
        entered_ = true;
        operation = destination->draggingEntered(*info_);
    } else {
        operation = destination->draggingUpdated(*info_);
    }
    gdk_drag_status(context, operation == DragOperation::Copy ? GDK_ACTION_COPY : GdkDragAction(0), time);
}

void TrayDropHandler::onLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<TrayDropHandler*>(data);
    // GTK also sends a leave right before a drop; only a leave that no drop follows is an exit.
    if (!self->leaveIdle_) self->leaveIdle_ = g_idle_add(exitUnlessDropped, self);
}

gboolean TrayDropHandler::exitUnlessDropped(gpointer data) {
    auto* self = static_cast<TrayDropHandler*>(data);
    self->leaveIdle_ = 0;
    if (self->dropping_) return G_SOURCE_REMOVE;
    if (self->entered_) {
        if (DraggingDestination* destination = self->destination_()) destination->draggingExited();
    }
    self->reset();
    return G_SOURCE_REMOVE;
}

gboolean TrayDropHandler::onDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* self = static_cast<TrayDropHandler*>(data);
    if (self->context_ != context) {
        self->reset();
        self->context_ = context;
    }
    self->dropping_ = true;
    if (self->info_) {
        self->drop(context, time);
    } else if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
        self->info_ = Info{};
        self->drop(context, time);
    } else if (!self->requested_) {
        self->requested_ = true;
        gtk_drag_get_data(widget, context, self->uriList_, time);
    }
    // Otherwise the drop completes when the list arrives.
    return TRUE;
}

void TrayDropHandler::drop(GdkDragContext* context, guint time) {
    DraggingDestination* destination = destination_();
    bool done = false;
    if (destination && destination->prepareForDragOperation(*info_)) {
        done = destination->performDragOperation(*info_);
    }
    gtk_drag_finish(context, done, FALSE, time);
    reset();
}

void TrayDropHandler::onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                     guint, guint time, gpointer data) {
    auto* self = static_cast<TrayDropHandler*>(data);
    if (context != self->context_) return;
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    Info info;
    info.urls = fileUrls(uris);
    self->info_ = std::move(info);
    if (self->dropping_) {
        self->drop(context, time);
    } else {
        self->hover(context, time);
    }
}

} // namespace quillora
