#include "platform/linux/gtk/tray/TrayDropHandler.h"
#include "platform/linux/gtk/tray/DroppedUris.h"
#include <cstring>
#include "platform/Log.h"

namespace quillora {

TrayDropHandler::TrayDropHandler(GtkWidget* widget, std::function<DraggingDestination*()> destination)
    : widget_(widget), destination_(std::move(destination)),
      uriList_(gdk_atom_intern_static_string("text/uri-list")),
      directSave_(gdk_atom_intern_static_string("XdndDirectSave0")) {
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                                             {const_cast<gchar*>("XdndDirectSave0"), 0, 1}};
    // No default behaviour: whether a drag is accepted is the core's decision, made per event.
    gtk_drag_dest_set(widget_, GtkDestDefaults(0), targets, 2, GDK_ACTION_COPY);
    g_signal_connect(widget_, "drag-motion", G_CALLBACK(onMotion), this);
    g_signal_connect(widget_, "drag-leave", G_CALLBACK(onLeave), this);
    g_signal_connect(widget_, "drag-drop", G_CALLBACK(onDrop), this);
    g_signal_connect(widget_, "drag-data-received", G_CALLBACK(onDataReceived), this);
}

TrayDropHandler::~TrayDropHandler() {
    if (leaveIdle_) g_source_remove(leaveIdle_);
    clearSave();
    g_signal_handlers_disconnect_by_data(widget_, this);
}

std::vector<Url> TrayDropHandler::fileUrls(const std::vector<std::string>& uris) { return droppedFileUrls(uris); }

void TrayDropHandler::reset() {
    context_ = nullptr;
    requested_ = false;
    info_.reset();
    entered_ = false;
    dropping_ = false;
}

namespace {

bool offers(GdkDragContext* context, GdkAtom target) {
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
        if (GDK_POINTER_TO_ATOM(item->data) == target) return true;
    }
    return false;
}

} // namespace

TrayDropHandler::Info TrayDropHandler::infoFor(GdkDragContext* context, std::vector<Url> urls) {
    Info info;
    info.urls = std::move(urls);
    if (offers(context, directSave_)) {
        info.directSave = std::make_shared<DirectSavePromise>(context, [this] { requestSave(); });
    }
    return info;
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
    if (!offers(context, self->uriList_)) {
        // Without a uri-list the drag carries no files; at most a promise of the direct-save protocol.
        if (!self->info_) self->info_ = self->infoFor(context, {});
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
    } else if (!offers(context, self->uriList_)) {
        self->info_ = self->infoFor(context, {});
        self->drop(context, time);
    } else if (!self->requested_) {
        self->requested_ = true;
        gtk_drag_get_data(widget, context, self->uriList_, time);
    }
    // Otherwise the drop completes when the list arrives.
    return TRUE;
}

void TrayDropHandler::drop(GdkDragContext* context, guint time) {
    // The proposed name is read only now: a source may set it at any time before the drop.
    std::shared_ptr<DirectSavePromise> promise = info_->directSave;
    if (promise && !promise->readName()) {
        info_->directSave.reset();
        promise.reset();
    }
    if (promise) {
        clearSave();
        saving_ = promise;
        savingContext_.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
        savingTime_ = time;
    }
    DraggingDestination* destination = destination_();
    bool done = false;
    if (destination && destination->prepareForDragOperation(*info_)) {
        done = destination->performDragOperation(*info_);
    }
    if (promise) {
        // A source that was asked to save finishes the drop with its answer (it may have come already).
        if (!saving_ || saving_->waiting()) {
            reset();
            return;
        }
        saving_.reset();
        savingContext_.reset();
    }
    gtk_drag_finish(context, done, FALSE, time);
    reset();
}

void TrayDropHandler::requestSave() {
    if (savingContext_) gtk_drag_get_data(widget_, savingContext_.get(), directSave_, savingTime_);
}

void TrayDropHandler::answerSave(GtkSelectionData* selection, guint time) {
    std::shared_ptr<DirectSavePromise> promise = std::move(saving_);
    Owned<GdkDragContext, g_object_unref> context = std::move(savingContext_);
    bool saved = promise->answer(selection);
    gtk_drag_finish(context.get(), saved, FALSE, time);
}

void TrayDropHandler::clearSave() {
    // A promise still waiting fails as it goes, so the core's drop is never left open.
    saving_.reset();
    if (Owned<GdkDragContext, g_object_unref> context = std::move(savingContext_))
        gtk_drag_finish(context.get(), FALSE, FALSE, savingTime_);
}

void TrayDropHandler::onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                     guint, guint time, gpointer data) {
    auto* self = static_cast<TrayDropHandler*>(data);
    if (gtk_selection_data_get_target(selection) == self->directSave_) {
        if (self->saving_ && context == self->savingContext_.get()) self->answerSave(selection, time);
        return;
    }
    if (context != self->context_) return;
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    self->info_ = self->infoFor(context, fileUrls(uris));
    if (self->dropping_) {
        self->drop(context, time);
    } else {
        self->hover(context, time);
    }
}

} // namespace quillora
