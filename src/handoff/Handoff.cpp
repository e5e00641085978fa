/*
 * Passes on shell installation and owns the single drop target.
 */
#include "handoff/Handoff.h"
#include <utility>
#include "handoff/ShellIntegration.h"
#include "handoff/StatusDropTarget.h"

namespace quillora {

// Defined here, where StatusDropTarget is complete, as unique_ptr needs to delete it.
Handoff::Handoff() = default;
Handoff::~Handoff() = default;

void Handoff::installShellIntegration() { ShellIntegration::install(); }

DraggingDestination* Handoff::dropTarget(std::function<void(bool)> highlight) {
    // Later calls ignore their highlight; the weak reference avoids an ownership cycle.
    if (!statusDrop) statusDrop = std::make_unique<StatusDropTarget>(weak_from_this(), std::move(highlight));
    return statusDrop.get();
}

DraggingDestination* Handoff::existingDropTarget() const { return statusDrop.get(); }

} // namespace quillora
