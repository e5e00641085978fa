/*
 * Forms the running version's text from the main bundle, adding the build only when it is not "0",
 * as in 2.5.0+7.
 */
#include "platform/Bundle.h"
#include "update/Updater.h"

namespace quillora::Updater {

std::string current() {
    Bundle bundle = Bundle::main();
    std::string shortVersion = bundle.infoString("CFBundleShortVersionString").value_or("0.0.0");
    std::string build = bundle.infoString("CFBundleVersion").value_or("0");
    if (build == "0") return shortVersion;
    return shortVersion + "+" + build;
}

} // namespace quillora::Updater
