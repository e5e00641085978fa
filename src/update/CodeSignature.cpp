#include <sstream>
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"

namespace quillora::Updater {

namespace {

// The signing tool of the running bundle; none when the bundle carries none.
std::optional<std::filesystem::path> signingTool() {
    return Bundle::main().resource("quillora-codesign");
}

// The team that the tool's signing details name; none when they say the bundle has none.
std::optional<std::string> teamIn(const std::string& output) {
    const std::string prefix = "TeamIdentifier=";
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(prefix)) continue;
        std::string value = line.substr(prefix.size());
        if (value == "not set") return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> teamID(const std::filesystem::path& bundle) {
    auto tool = signingTool();
    if (!tool) return std::nullopt;
    std::string output;
    try {
        output = run(*tool, {"-dv", "--verbose=2", bundle.string()});
    } catch (const ToolHung&) {
        throw;  // "cannot tell" is no answer of the tool's, so not "unsigned" either
    } catch (const std::exception& failure) {
        log::info("update", "no signing details for ", bundle.string(), ": ", failure.what());
        return std::nullopt;
    }

    return teamIn(output);
}

std::string runningTeam() {
    auto team = teamID(Bundle::main().path());
    if (team) return *team;
    // The key that signed the running bundle is the only one it trusts; without one, any key made
    // a minute ago would do, so an unsigned copy installs nothing.
    log::warning("update", "the running bundle is not signed; it does not update itself");
    throw UpdateError(Texts::get("error.unsigned"));
}

void verifySignature(const std::filesystem::path& bundle) { verifySignature(bundle, runningTeam()); }

void verifySignature(const std::filesystem::path& bundle, const std::string& team) {
    auto tool = signingTool();
    // Without the tool nothing can vouch for the package.
    if (!tool) {
        log::warning("update", "the running bundle carries no signing tool");
        throw UpdateError(Texts::get("error.signature"));
    }
    // One run checks the signature and, when it holds, tells the team that made it.
    std::string output;
    try {
        output = run(*tool, {"--verify", "--deep", "--strict", "-dv", "--verbose=2", bundle.string()});
    } catch (const ToolHung&) {
        throw;
    } catch (const std::exception& failure) {
        log::warning("update", "signature check failed: ", failure.what());
        throw UpdateError(Texts::get("error.signature"));
    }

    auto stagedTeam = teamIn(output);
    if (!stagedTeam || *stagedTeam != team) {
        log::warning("update", "staged bundle signed by team ", stagedTeam.value_or("(none)"), ", not ", team);
        throw UpdateError(Texts::get("error.vendor"));
    }
}

} // namespace quillora::Updater
