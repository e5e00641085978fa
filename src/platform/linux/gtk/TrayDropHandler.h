#pragma once
#include <gtk/gtk.h>
#include <functional>
#include <optional>
#include <vector>
#include "platform/Dragging.h"

namespace quillora {

// Turns GTK drag-and-drop on a widget into the dragging-destination calls of the core. Only
// text/uri-list is offered; the list is read while the drag hovers (once per drag), and counts as
// files only when every entry is a local file:// URI, so a dragged web link is refused. File
// promises (the direct-save protocol) are not read: filePromises() is always empty here.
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
        std::vector<Url> fileUrls() const override { return urls; }
        std::vector<std::shared_ptr<FilePromiseReceiver>> filePromises() const override { return {}; }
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

    GtkWidget* widget_;
    std::function<DraggingDestination*()> destination_;
    std::vector<gulong> handlers_;
    GdkAtom uriList_;

    // The drag in progress.
    GdkDragContext* context_ = nullptr;
    bool requested_ = false;
    std::optional<Info> info_;
    bool entered_ = false;
    bool dropping_ = false;
    guint leaveIdle_ = 0;
};

} // namespace quillora
