#include <exception>
#include <future>
#include <stop_token>
#include "platform/Bundle.h"
#include "platform/Cleanup.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ZipExtractor.h"
#include "texts/Texts.h"
#include "update/DebianStaging.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

const char* const requiredMembers[] = {"Contents/MacOS/Quillora", "Contents/Resources/quillora-server",
                                       "Contents/Info.plist"};

void unpack(const std::filesystem::path& zip, const std::filesystem::path& folder) {
    try {
        ZipExtractor::extract(zip, folder, "Quillora.app", stagingStop());
    } catch (const ZipExtractor::UnsafeEntry& refused) {
        log::warning("update", "unpacking refused: ", refused.what());
        throw UpdateError(Texts::get("error.unsafePath", {refused.entry}));
    } catch (const ZipExtractor::NoSpace& full) {
        // The half-unpacked tree and the package give their space back now, not at the next launch.
        log::warning("update", "unpacking ran out of space: ", full.what());
        files::removeItem(folder);
        files::removeItem(zip);
        throw UpdateError(Texts::get("error.noSpace"));
    } catch (const ZipExtractor::Failure& failure) {
        log::warning("update", "unpacking failed: ", failure.what());
        throw UpdateError(Texts::get("error.tool", {ZipExtractor::name}));
    }
}

// The bundle's route: download, unpack, check. Ends early once stagingStop() asks.
std::filesystem::path stageBundle(const UpdateInfo& info, const std::string& team, const Progress& progress,
                                  UrlSession& session) {
    const std::filesystem::path root = updateRoot();
    files::removeItem(root);

    const std::filesystem::path folder = root / info.version;
    files::createFolders(folder);

    // The package goes to disk as it arrives and is hashed on the way, so memory stays flat at
    // any package size; nothing reads it before the checksum has matched.
    const std::filesystem::path zip = root / ("Quillora-" + info.version + ".zip");
    if (download(info.url, zip, progress, session, stagingStop()) != info.sha256) {
        files::removeItem(zip);
        throw UpdateError(Texts::get("error.checksum"));
    }

    unpack(zip, folder);
    files::removeItem(zip);

    const std::filesystem::path app = folder / "Quillora.app";
    for (const char* member : requiredMembers) {
        std::error_code error;
        // A symlink counts when something is at its end, as for any other lookup of the member.
        if (!std::filesystem::exists(app / member, error))
            throw UpdateError(Texts::get("error.missing", {member}));
    }

    verifySignature(app, team);
    verifyVersion(app, info.version);
    return app;
}

} // namespace

std::filesystem::path stage(const UpdateInfo& info, const Progress& progress, UrlSession& session,
                            std::stop_token stop) {
    // Tool runs and unpacking on this thread end once the stop is asked for (at quit).
    stagingStop() = stop;
    ScopeExit forget([] { stagingStop() = {}; });
    // A swap behind dpkg's back would leave its record of the files wrong: such a copy updates
    // through the release's Debian package. dpkg takes longer to answer than a small package takes
    // to arrive and unpack, so the bundle's route runs meanwhile, and ends once dpkg names an owner.
    std::stop_source bundleRoute;
    std::stop_callback atQuit(stop, [&bundleRoute] { bundleRoute.request_stop(); });
    auto owner = std::async(std::launch::async, [executable = Bundle::main().executablePath(), bundleRoute]() mutable {
        auto package = dpkgPackageOf(executable);
        if (package) bundleRoute.request_stop();
        return package;
    });
    // Before anything is fetched: an unsigned copy would refuse whatever arrives.
    const std::string team = runningTeam();

    std::filesystem::path app;
    std::exception_ptr failed;
    stagingStop() = bundleRoute.get_token();
    try {
        app = stageBundle(info, team, progress, session);
    } catch (...) {
        failed = std::current_exception();
    }
    stagingStop() = stop;
    if (auto package = owner.get()) return stageDebian(info, *package, progress, session);
    if (failed) std::rethrow_exception(failed);
    return app;
}

} // namespace quillora::Updater
