#pragma once
#include <gtk/gtk.h>
#include <functional>
#include <optional>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/Dragging.h"
#include "platform/linux/gtk/tray/DirectSavePromise.h"

namespace quillora {

// Turns GTK drag-and-drop on a widget into the dragging-destination calls of the core. Two kinds
// of drag are taken: text/uri-list, read while the drag hovers (once per drag), whose local file://
// URIs are the drag's files (a dragged web link is none); and the direct-save protocol, whose one
// promised file is saved by the source into the folder the core names, the drop finishing only
// once the source has answered.
class TrayDropHandler {
public:
    // `destination` is asked at every event: the target can be set or replaced at any time.
    TrayDropHandler(GtkWidget* widget, std::function<DraggingDestination*()> destination);
    ~TrayDropHandler();
    TrayDropHandler(const TrayDropHandler&) = delete;
    TrayDropHandler& operator=(const TrayDropHandler&) = delete;

    // The local files of a uri-list, in its order; web links and files of other hosts are left out.
    static std::vector<Url> fileUrls(const std::vector<std::string>& uris);

private:
    struct Info : DraggingInfo {
        std::vector<Url> urls;
        std::shared_ptr<DirectSavePromise> directSave;
        std::vector<Url> fileUrls() const override { return urls; }
        std::vector<std::shared_ptr<FilePromiseReceiver>> filePromises() const override {
            if (directSave) return {directSave};
            return {};
        }
    };

    static gboolean onMotion(GtkWidget*, GdkDragContext*, gint, gint, guint time, gpointer self);
    static void onLeave(GtkWidget*, GdkDragContext*, guint, gpointer self);
    static gboolean onDrop(GtkWidget*, GdkDragContext*, gint, gint, guint time, gpointer self);
    static void onDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint time,
                               gpointer self);
    static gboolean exitUnlessDropped(gpointer self);

    void startDrag(GdkDragContext* context);
    void hover(GdkDragContext* context, guint time);
    void drop(GdkDragContext* context, guint time);
    void reset();
    Info infoFor(GdkDragContext* context, std::vector<Url> urls);
    void requestSave();
    void answerSave(GtkSelectionData* selection, guint time);
    void clearSave();

    GtkWidget* widget_;
    std::function<DraggingDestination*()> destination_;
    GdkAtom uriList_;
    GdkAtom directSave_;

    // The drag in progress.
    GdkDragContext* context_ = nullptr;
    bool requested_ = false;
    std::optional<Info> info_;
    bool entered_ = false;
    bool dropping_ = false;
    guint leaveIdle_ = 0;

    // A dropped direct-save promise whose source has not answered yet; it outlives the drag state
    // above, which the next drag may replace.
    std::shared_ptr<DirectSavePromise> saving_;
    Owned<GdkDragContext, g_object_unref> savingContext_;
    guint savingTime_ = 0;
};

} // namespace quillora
