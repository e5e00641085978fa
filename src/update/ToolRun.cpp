/*
 * Runs staging tools under a time limit and the calling thread's stop request, and returns output
 * only from a run that ended with status 0.
 */
#include "platform/Log.h"
#include "platform/Task.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"

namespace quillora::Updater {

double toolSeconds = 120;

std::stop_token& stagingStop() {
    // A default token never asks to stop, so a thread that sets none has only the deadline.
    thread_local std::stop_token stop;
    return stop;
}

std::string run(const std::filesystem::path& tool, const std::vector<std::string>& arguments) {
    Task::Result result = Task::run(tool, arguments, {.deadline = toolSeconds, .stop = stagingStop()});
    if (result.timedOut || result.stopped) {
        log::warning("update", tool.string(), result.stopped ? " was stopped" : " did not end in time");
        throw ToolHung(Texts::get("error.tool", {tool.string()}));
    }
    if (result.status != 0) throw UpdateError(Texts::get("error.tool", {tool.string()}));
    return result.output;
}

} // namespace quillora::Updater
