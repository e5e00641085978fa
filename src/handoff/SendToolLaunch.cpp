#include "handoff/Handoff.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"

namespace quillora {

void Handoff::openUrls(const std::vector<Url>& urls) {
    std::vector<Url> files;
    for (const Url& url : urls) {
        if (url.isFile()) files.push_back(url);
    }
    sendToPhone(files, "open", std::nullopt);
}

void Handoff::sendToPhone(const std::vector<Url>& urls, const std::string& origin,
                          const std::optional<std::filesystem::path>& cleanUp) {
    if (urls.empty()) return;

    std::optional<std::filesystem::path> tool = Bundle::main().resource("orvik-send");
    if (!tool) return;

    TaskOptions options;
    options.executable = *tool;
    options.arguments = {"--gui", "--origin", origin};
    for (const Url& url : urls) options.arguments.push_back(url.filePath().string());
    options.discardOutput = true;

    // Runs on the task's waiter thread; it touches nothing but its own item, whatever the exit.
    std::function<void(int)> onTermination;
    if (cleanUp) {
        onTermination = [item = *cleanUp](int) { files::removeItem(item); };
    }

    try {
        Task::launch(options, std::move(onTermination));
    } catch (const std::exception& error) {
        // Nothing is shown to the user; the handler never runs, so the clean-up item stays.
        log::warning("send", "cannot start the send tool: ", error.what());
    }
}

} // namespace quillora
