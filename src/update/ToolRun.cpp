#include "platform/Task.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"

namespace quillora::Updater {

std::string run(const std::filesystem::path& tool, const std::vector<std::string>& arguments) {
    Task::Result result = Task::run(tool, arguments);
    if (result.status != 0) throw UpdateError(Texts::get("error.tool", {tool.string()}));
    return result.output;
}

} // namespace quillora::Updater
