#pragma once
#include <memory>
#include "platform/Dragging.h"

namespace quillora {

class AppDelegate;

// Accepts drags of files onto the status item and hands them to the send tool.
class StatusDropTarget : public DraggingDestination {
public:
    explicit StatusDropTarget(std::weak_ptr<AppDelegate> owner) : owner(std::move(owner)) {}
    DragOperation draggingEntered(const DraggingInfo&) override { return DragOperation::None; }
    DragOperation draggingUpdated(const DraggingInfo&) override { return DragOperation::None; }
    void draggingExited() override {}
    bool prepareForDragOperation(const DraggingInfo&) override { return false; }
    bool performDragOperation(const DraggingInfo&) override { return false; }

    std::weak_ptr<AppDelegate> owner;
};

} // namespace quillora
