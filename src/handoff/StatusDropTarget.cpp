#include "handoff/StatusDropTarget.h"
#include <mutex>
#include "handoff/Handoff.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Uuid.h"

namespace quillora {

namespace {

// What one promise drop shares between its reader calls and its completion. `outstanding`
// starts at one: that count is released once every receiver has been asked, so files that
// arrive early cannot finish the drop before the later receivers were counted.
struct PromiseDrop {
    std::filesystem::path folder;
    std::mutex lock;
    std::vector<Url> received;
    size_t outstanding = 1;
    std::function<void(PromiseDrop&)> completion;
};

// The last one to leave posts the completion, which keeps the drop until it has run.
void leave(const std::shared_ptr<PromiseDrop>& drop) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(drop->lock);
        last = --drop->outstanding == 0;
    }
    if (last) MainQueue::main().async([drop]() { drop->completion(*drop); });
}

} // namespace

StatusDropTarget::StatusDropTarget(std::weak_ptr<Handoff> handoff, std::function<void(bool)> highlight)
    : owner(std::move(handoff)), highlight_(std::move(highlight)), alive_(std::make_shared<int>(0)) {}

StatusDropTarget::~StatusDropTarget() = default;

bool StatusDropTarget::accepts(const DraggingInfo& info) {
    if (!info.fileUrls().empty()) return true;
    if (!info.filePromises().empty()) return true;
    return false;
}

void StatusDropTarget::highlight(bool on) {
    if (highlight_) highlight_(on);
}

DragOperation StatusDropTarget::draggingEntered(const DraggingInfo& info) {
    bool accepted = accepts(info);
    highlight(accepted);
    return accepted ? DragOperation::Copy : DragOperation::None;
}

DragOperation StatusDropTarget::draggingUpdated(const DraggingInfo& info) {
    return accepts(info) ? DragOperation::Copy : DragOperation::None;
}

void StatusDropTarget::draggingExited() {
    highlight(false);
}

bool StatusDropTarget::prepareForDragOperation(const DraggingInfo& info) {
    return accepts(info);
}

bool StatusDropTarget::performDragOperation(const DraggingInfo& info) {
    highlight(false);

    std::vector<Url> urls = info.fileUrls();
    if (!urls.empty()) {
        if (std::shared_ptr<Handoff> handoff = owner.lock()) handoff->sendToPhone(urls, "drop", std::nullopt);
        return true;
    }

    std::vector<std::shared_ptr<FilePromiseReceiver>> receivers = info.filePromises();
    if (receivers.empty()) return false;
    return receivePromises(receivers);
}

bool StatusDropTarget::receivePromises(const std::vector<std::shared_ptr<FilePromiseReceiver>>& receivers) {
    auto drop = std::make_shared<PromiseDrop>();
    drop->folder = files::caches() / "de.orvik.quillora" / "drop" / newUuidString();
    try {
        // Every folder made on the way is private: the drop holds the user's documents.
        files::createFolders(drop->folder, 0700);
    } catch (const std::exception& error) {
        log::warning("drop", "cannot create the drop folder: ", error.what());
        return false;
    }

    // The completion runs on the main queue after the last reader; by then no reader touches the
    // list any more, so it is read without the lock.
    std::weak_ptr<int> alive = alive_;
    drop->completion = [this, alive](PromiseDrop& finished) {
        if (!alive.lock()) return;
        // Nothing arrived: the private folder would stay in the cache with no one to remove it.
        if (finished.received.empty()) {
            log::warning("drop", "no file of the drop arrived");
            files::removeItem(finished.folder);
            return;
        }
        std::shared_ptr<Handoff> handoff = owner.lock();
        if (!handoff) return;
        handoff->sendToPhone(finished.received, "drop", finished.folder);
    };

    for (const std::shared_ptr<FilePromiseReceiver>& receiver : receivers) {
        size_t names = receiver->fileNames().size();
        {
            std::lock_guard<std::mutex> guard(drop->lock);
            drop->outstanding += names;
        }
        receiver->receivePromisedFiles(
            drop->folder,
            [drop](const std::filesystem::path& file, const std::optional<std::string>& error) {
                if (!error) {
                    std::lock_guard<std::mutex> guard(drop->lock);
                    drop->received.push_back(Url::fromFilePath(file));
                }
                leave(drop);
            });
    }
    leave(drop);
    return true;
}

} // namespace quillora
