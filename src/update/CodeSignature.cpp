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

// The key that the tool's signing details name, by its whole fingerprint: the short team is for
// people, whether two keys are one is told by the fingerprint. None when the bundle has no key.
std::optional<std::string> keyIn(const std::string& output) {
    std::optional<std::string> fingerprint;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "TeamIdentifier=not set") return std::nullopt;
        if (line.starts_with("KeyFingerprint=") && !fingerprint) fingerprint = line.substr(15);
    }
    if (fingerprint && fingerprint->size() != 64) return std::nullopt;
    return fingerprint;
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

    return keyIn(output);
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

    auto stagedTeam = keyIn(output);
    if (!stagedTeam || *stagedTeam != team) {
        log::warning("update", "staged bundle signed by key ", stagedTeam.value_or("(none)"), ", not ", team);
        throw UpdateError(Texts::get("error.vendor"));
    }
}

} // namespace quillora::Updater
