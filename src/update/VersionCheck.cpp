#include "platform/Bundle.h"
#include "platform/Log.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

// The version a bundle's Info.plist gives, in the form `current()` uses.
std::optional<std::string> versionOf(const Bundle& bundle) {
    auto shortVersion = bundle.infoString("CFBundleShortVersionString");
    if (!shortVersion) return std::nullopt;
    std::string build = bundle.infoString("CFBundleVersion").value_or("0");
    return build == "0" ? *shortVersion : *shortVersion + "+" + build;
}

} // namespace

void verifyVersion(const std::filesystem::path& bundle, const std::string& offered) {
    // The signature only says who made the bundle, not which release it is: a lying or replayed
    // manifest could offer an old signed package under a new version and so downgrade.
    Bundle staged(bundle);
    auto stagedIdentifier = staged.identifier();
    auto runningIdentifier = Bundle::main().identifier();
    auto stagedVersion = versionOf(staged);
    auto stagedNumbers = stagedVersion ? numbers(*stagedVersion) : std::nullopt;
    auto offeredNumbers = numbers(offered);

    std::string reason;
    if (!stagedIdentifier || !runningIdentifier || *stagedIdentifier != *runningIdentifier)
        reason = "identifier " + stagedIdentifier.value_or("(none)") + " is not " + runningIdentifier.value_or("(none)");
    else if (!stagedNumbers || !offeredNumbers || *stagedNumbers != *offeredNumbers)
        reason = "version " + stagedVersion.value_or("(none)") + " is not the offered " + offered;
    else if (!isNewer(offered, current()))
        reason = "version " + offered + " is not newer than the running " + current();
    if (reason.empty()) return;
    log::warning("update", "staged bundle refused: ", reason);
    throw UpdateError(Texts::get("error.version", {offered}));
}

} // namespace quillora::Updater
