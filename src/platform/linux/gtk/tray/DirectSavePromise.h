#pragma once
#include <gtk/gtk.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/Dragging.h"

namespace quillora {

// One file promised through X11's direct-save protocol: the source proposes a name in the
// XdndDirectSave0 property of its drag window, the target writes back the address to save to and
// asks for the selection XdndDirectSave0; the source saves there and answers "S" (saved), "E"
// (error) or "F" (failure).
class DirectSavePromise : public FilePromiseReceiver {
public:
    using Answer = std::function<void(const std::optional<std::string>& error)>;

    // `request` asks the source of the drag for its answer (a selection request of
    // XdndDirectSave0); the answer comes back through `answer()`.
    DirectSavePromise(GdkDragContext* drag, std::function<void()> request);
    ~DirectSavePromise() override;
    DirectSavePromise(const DirectSavePromise&) = delete;
    DirectSavePromise& operator=(const DirectSavePromise&) = delete;

    // Reads the proposed name from the source's window; false when there is none or it is unusable.
    bool readName();
    std::vector<std::string> fileNames() const override;
    // Calls `reader` on the main thread once the source has answered.
    void receivePromisedFiles(
        const std::filesystem::path& destination,
        std::function<void(const std::filesystem::path& file, const std::optional<std::string>& error)> reader) override;

    // Whether the source has been asked and its answer is awaited.
    bool waiting() const { return static_cast<bool>(reader_); }
    // The source's answer to the request; true when the file was saved.
    bool answer(GtkSelectionData* selection);

private:
    void finish(const std::optional<std::string>& error);

    Owned<GdkDragContext, g_object_unref> drag_;
    Owned<GdkWindow, g_object_unref> source_;
    std::function<void()> request_;
    std::optional<std::string> name_;
    std::filesystem::path file_;
    std::function<void(const std::filesystem::path&, const std::optional<std::string>&)> reader_;
};

} // namespace quillora
