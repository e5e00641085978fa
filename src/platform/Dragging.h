#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/Url.h"

namespace quillora {

enum class DragOperation { None, Copy };

// Files that the drag source writes only once they are dropped.
class FilePromiseReceiver {
public:
    virtual ~FilePromiseReceiver() = default;
    virtual std::vector<std::string> fileNames() const = 0;
    // Calls `reader` once per promised file, on any thread, with the written file or an error.
    virtual void receivePromisedFiles(
        const std::filesystem::path& destination,
        std::function<void(const std::filesystem::path& file, const std::optional<std::string>& error)> reader) = 0;
};

// What a drag carries.
class DraggingInfo {
public:
    virtual ~DraggingInfo() = default;
    // The file:// URLs of the drag; none or empty when it carries no file URL.
    virtual std::vector<Url> fileUrls() const = 0;
    virtual std::vector<std::shared_ptr<FilePromiseReceiver>> filePromises() const = 0;
};

class DraggingDestination {
public:
    virtual ~DraggingDestination() = default;
    virtual DragOperation draggingEntered(const DraggingInfo& info) = 0;
    virtual DragOperation draggingUpdated(const DraggingInfo& info) = 0;
    virtual void draggingExited() = 0;
    virtual bool prepareForDragOperation(const DraggingInfo& info) = 0;
    virtual bool performDragOperation(const DraggingInfo& info) = 0;
};

} // namespace quillora
