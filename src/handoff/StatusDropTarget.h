#pragma once
#include <functional>
#include <memory>
#include "platform/Dragging.h"

namespace quillora {

class Handoff;

// Accepts drags of files onto the status item and hands them to the send tool: file URLs as they
// lie, file promises once the source has written them into a fresh drop folder.
class StatusDropTarget : public DraggingDestination {
public:
    // The owner is held weakly: neither the target nor a slow drop keeps the hand-off alive.
    // `highlight` lights the status item's button up while an accepted drag is over it.
    StatusDropTarget(std::weak_ptr<Handoff> owner, std::function<void(bool)> highlight);
    ~StatusDropTarget() override;

    DragOperation draggingEntered(const DraggingInfo& info) override;
    DragOperation draggingUpdated(const DraggingInfo& info) override;
    void draggingExited() override;
    bool prepareForDragOperation(const DraggingInfo& info) override;
    bool performDragOperation(const DraggingInfo& info) override;

private:
    std::weak_ptr<Handoff> owner;
    std::function<void(bool)> highlight_;
    static bool accepts(const DraggingInfo& info);
    void highlight(bool on);
    bool receivePromises(const std::vector<std::shared_ptr<FilePromiseReceiver>>& receivers);

    // Completions of promise drops hold this weakly, so a target that is gone is never called.
    std::shared_ptr<int> alive_;
};

} // namespace quillora
