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

    // Only absolute local paths become arguments: a relative one would be read as an option or as
    // a file of the tool's working folder, a host's file is not on this disk.
    std::vector<std::string> paths;
    for (const Url& url : urls) {
        if (std::optional<std::filesystem::path> path = url.localFilePath()) {
            paths.push_back(path->string());
        } else {
            log::warning("send", "refused a file address that names no absolute local file");
        }
    }
    if (paths.empty()) return;

    std::optional<std::filesystem::path> tool = Bundle::main().resource("orvik-send");
    if (!tool) {
        log::warning("send", "the bundle holds no send tool; ", paths.size(), " file(s) not sent");
        return;
    }

    TaskOptions options;
    options.executable = *tool;
    options.arguments = {"--gui", "--origin", origin};
    options.arguments.insert(options.arguments.end(), paths.begin(), paths.end());
    options.discardOutput = true;

    // Runs on the task's waiter thread; it touches nothing but its own item, whatever the exit.
    std::function<void(int)> onTermination;
    if (cleanUp) {
        onTermination = [item = *cleanUp](int) { files::removeItem(item); };
    }

    launches.run([options = std::move(options), onTermination = std::move(onTermination)]() mutable {
        try {
            Task::launch(options, std::move(onTermination));
        } catch (const std::exception& error) {
            // Nothing is shown to the user; the handler never runs, so the clean-up item stays.
            log::warning("send", "cannot start the send tool: ", error.what());
        }
    });
}

} // namespace quillora
