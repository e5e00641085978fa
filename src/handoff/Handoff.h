#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "handoff/LaunchPacer.h"
#include "platform/Dragging.h"
#include "platform/Url.h"

namespace quillora {

class StatusDropTarget;

// Every road by which documents reach the send tool: files opened with the application, drops on
// the status item, and the services installed for the desktop.
class Handoff : public std::enable_shared_from_this<Handoff> {
public:
    Handoff();
    ~Handoff();

    // Installs (or refreshes) the desktop's services and entry points; once per launch.
    void installShellIntegration();
    // Files opened with the application; anything that is not a file is left out.
    void openUrls(const std::vector<Url>& urls);
    // Starts the send tool on the files and does not wait for it (in a burst, one tool per turn of
    // the main loop). `cleanUp` is removed when the tool ends.
    void sendToPhone(const std::vector<Url>& urls, const std::string& origin,
                     const std::optional<std::filesystem::path>& cleanUp);
    // The drop target of the status item's button, made on the first call; `highlight` shows
    // whether a drag is accepted.
    DraggingDestination* dropTarget(std::function<void(bool)> highlight);
    // The drop target made so far, if any.
    DraggingDestination* existingDropTarget() const;

private:
    std::unique_ptr<StatusDropTarget> statusDrop;
    LaunchPacer launches;
};

} // namespace quillora
