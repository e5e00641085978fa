#include "handoff/PrintIntake.h"
#include <utility>
#include "handoff/HeldPrintJobs.h"
#include "handoff/PrintTitle.h"
#include "platform/Bundle.h"
#include "platform/DocumentCopy.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "platform/Uuid.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

// Waiting lp tools never hold up the quit for long.
constexpr double lpToolSeconds = 10;

} // namespace

PrintIntake::PrintIntake(fs::path folder) : folder_(std::move(folder)) {}

PrintIntake::~PrintIntake() { workers.stop(); }

fs::path PrintIntake::defaultFolder() { return files::caches() / "de.orvik.quillora" / "print"; }

std::string PrintIntake::receive(const std::string& rawTitle, int document) {
    std::optional<fs::path> tool = Bundle::main().resource("orvik-send");
    if (!tool) {
        log::warning("print", "the bundle holds no send tool; a printed document was not taken");
        return "Quillora has no send tool";
    }
    const std::string name = newUuidString() + ".pdf";
    const fs::path copy = folder_ / name;
    try {
        files::createFolders(folder_, 0700);
        files::CopiedDocument copied = files::copyIntoNewFile(document, copy, 0600, maxBytes);
        if (copied.tooLarge) {
            log::warning("print", "refused a printed document larger than ", maxBytes >> 20, " MiB");
            return "the document is too large";
        }
        if (!copied.head.starts_with("%PDF-")) {
            files::removeItem(copy);
            log::warning("print", "refused a printed document that is not PDF");
            return "the document is not PDF";
        }
    } catch (const std::exception& error) {
        log::warning("print", "cannot keep a printed document: ", error.what());
        return "Quillora cannot keep the document";
    }

    TaskOptions options;
    options.executable = *tool;
    options.arguments = {"--gui", "--from-print", "--title", cleanPrintTitle(rawTitle), copy.string()};
    options.discardOutput = true;
    {
        std::lock_guard guard(lock);
        live.insert(name);
    }
    std::weak_ptr<PrintIntake> weakSelf = weak_from_this();
    try {
        // Runs on the task's waiter thread.
        Task::launch(options, [weakSelf, name, copy](int) {
            files::removeItem(copy);
            if (auto self = weakSelf.lock()) self->forget(name);
        });
    } catch (const std::exception& error) {
        files::removeItem(copy);
        forget(name);
        log::warning("print", "cannot start the send tool for a printed document: ", error.what());
        return "Quillora cannot start the send tool";
    }
    log::info("print", "a printed document went to the send tool");
    return {};
}

void PrintIntake::forget(const std::string& name) {
    std::lock_guard guard(lock);
    live.erase(name);
}

void PrintIntake::removeLeftovers() {
    std::error_code error;
    fs::directory_iterator entries(folder_, error);
    if (error) return;   // no folder yet: nothing was ever printed
    std::size_t removed = 0;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        {
            std::lock_guard guard(lock);
            if (live.contains(name)) continue;
        }
        if (files::removeItem(entry.path())) ++removed;
    }
    if (removed > 0) log::info("print", "removed ", removed, " printed document(s) left by an earlier run");
}

void PrintIntake::releaseHeldJobs() {
    std::optional<fs::path> lpstat = programInPath("lpstat");
    std::optional<fs::path> lp = programInPath("lp");
    if (!lpstat || !lp) {
        log::debug("print", "no print system's tools; no held jobs to release");
        return;
    }
    const std::string user = files::accountName();
    if (user.empty()) return;
    workers.start([lpstat = *lpstat, lp = *lp, user](std::stop_token stop) {
        try {
            Task::Result listed = Task::run(lpstat, {"-o", queueName}, {lpToolSeconds, stop});
            // Without the queue, lpstat fails: printing is simply not set up here.
            if (listed.status != 0) {
                log::debug("print", "no jobs of the print queue listed: ", listed.output);
                return;
            }
            std::size_t released = 0;
            for (const std::string& id : ownPrintJobs(listed.output, queueName, user)) {
                if (stop.stop_requested()) return;
                // A job that is not held answers "not held"; only the held ones change.
                Task::Result result = Task::run(lp, {"-i", id, "-H", "resume"},
                                                {lpToolSeconds, stop});
                if (result.status == 0) ++released;
            }
            if (released > 0) log::info("print", "released ", released, " print job(s) that waited for Quillora");
        } catch (const std::exception& error) {
            log::warning("print", "cannot release the held print jobs: ", error.what());
        }
    });
}

void PrintIntake::stop() { workers.stop(); }

} // namespace quillora
