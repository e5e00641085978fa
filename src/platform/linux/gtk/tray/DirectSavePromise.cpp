#include "platform/linux/gtk/tray/DirectSavePromise.h"
#include <gdk/gdkx.h>
#include <cstring>
#include <system_error>
#include "platform/Log.h"
#include "platform/PathPieces.h"

namespace quillora {

namespace {

GdkAtom directSaveAtom() {
    return gdk_atom_intern_static_string("XdndDirectSave0");
}

GdkAtom textPlainAtom() {
    return gdk_atom_intern_static_string("text/plain");
}

// The window that owns the drag's selection: the source's own, also when a tray passes the drag on
// to its icon under a window of its own (as a GTK tray does).
GdkWindow* selectionOwner(GdkDragContext* drag) {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
    Window owner = XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                                      gdk_x11_atom_to_xatom_for_display(display, gdk_drag_get_selection(drag)));
    if (owner == None) return nullptr;
    return gdk_x11_window_foreign_new_for_display(display, owner);
}

// The raw name in a window's XdndDirectSave0 property, when it has one.
std::optional<std::string> proposedName(GdkWindow* window) {
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    // Any type is read: the protocol names text/plain, but a name is a name in any 8-bit text.
    gboolean found = gdk_property_get(window, directSaveAtom(), GDK_NONE, 0, 4096, FALSE, &type, &format, &length,
                                      &data);
    g_autofree guchar* owned = data;
    if (!found || format != 8) return std::nullopt;
    if (!owned || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(owned), static_cast<size_t>(length));
}

} // namespace

DirectSavePromise::DirectSavePromise(GdkDragContext* drag, std::function<void()> request)
    : drag_(GDK_DRAG_CONTEXT(g_object_ref(drag))), request_(std::move(request)) {}

DirectSavePromise::~DirectSavePromise() {
    if (reader_) finish("the drag ended before the source answered");
}

bool DirectSavePromise::readName() {
    name_.reset();
    source_.reset();
    g_autoptr(GdkWindow) owner = selectionOwner(drag_.get());
    for (GdkWindow* window : {gdk_drag_context_get_source_window(drag_.get()), owner}) {
        if (!window) continue;
        std::optional<std::string> proposed = proposedName(window);
        if (!proposed) continue;
        source_.reset(GDK_WINDOW(g_object_ref(window)));
        name_ = paths::singleName(*proposed);
        if (!name_) log::warning("drop", "the direct-save source proposed an unusable file name");
        return name_.has_value();
    }
    log::warning("drop", "the direct-save source proposed no file name");
    return false;
}

std::vector<std::string> DirectSavePromise::fileNames() const {
    if (!name_) return {};
    return {*name_};
}

void DirectSavePromise::receivePromisedFiles(
    const std::filesystem::path& destination,
    std::function<void(const std::filesystem::path& file, const std::optional<std::string>& error)> reader) {
    if (!name_ || !source_ || reader_) {
        reader(destination, "no file name to save under");
        return;
    }
    file_ = destination / *name_;
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(file_.c_str(), nullptr, &error);
    if (!uri) {
        log::warning("drop", "cannot name the direct-save file: ", error->message);
        reader(file_, error->message);
        return;
    }
    gdk_property_change(source_.get(), directSaveAtom(), textPlainAtom(), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(uri), static_cast<gint>(strlen(uri)));
    reader_ = std::move(reader);
    request_();
}

bool DirectSavePromise::answer(GtkSelectionData* selection) {
    gint length = 0;
    const guchar* data = selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
    char code = data && length >= 1 ? static_cast<char>(data[0]) : '\0';
    switch (code) {
    case 'S': {
        // A source that claims success without a file has delivered nothing.
        std::error_code missing;
        if (!std::filesystem::exists(file_, missing)) {
            finish("the source reported a save but wrote no file");
            return false;
        }
        finish(std::nullopt);
        return true;
    }
    case 'E':
        finish("the source reported an error while saving");
        break;
    case 'F':
        // The protocol lets a target fall back to the data itself; sources that can save write
        // the file, so this one is left out.
        finish("the source could not save into the drop folder");
        break;
    default:
        finish("the source gave no answer");
        break;
    }
    return false;
}

void DirectSavePromise::finish(const std::optional<std::string>& error) {
    auto reader = std::move(reader_);
    reader_ = nullptr;
    if (error) log::warning("drop", "a direct-save file was not delivered: ", *error);
    if (reader) reader(file_, error);
}

} // namespace quillora
