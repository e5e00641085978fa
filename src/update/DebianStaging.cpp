/*
 * Asks dpkg which package owns a file and stages the Debian update of such a copy. stage passes
 * the running executable to dpkgPackageOf and, when that names a package, calls stageDebian
 * instead of unpacking a zip. There the download must pass checksum and signature before
 * debianControlOf opens it; name and version are compared last. A failed check throws, so a
 * returned path has passed them all.
 */
#include "update/DebianStaging.h"
#include <sstream>
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"

namespace quillora::Updater {

namespace {

const char* const dpkgQuery = "/usr/bin/dpkg-query";
const char* const dpkgDeb = "/usr/bin/dpkg-deb";

// Always throws, so callers need no return after it and may then dereference what they just
// tested. The reason goes to the log, the text into the exception.
void refuse(const std::string& reason, const std::string& text) {
    log::warning("update", "Debian package refused: ", reason);
    throw UpdateError(text);
}

} // namespace

std::optional<std::string> dpkgPackageOf(const std::filesystem::path& file) {
    // dpkg-query reads its argument as a pattern; an exact path has none of these.
    const std::string path = file.string();
    // Without a leading slash dpkg-query would match the text anywhere in a path, and a newline
    // would break the line-by-line reading of its answer.
    if (path.empty() || path.front() != '/' || path.find_first_of("*?[\\\n") != std::string::npos) return std::nullopt;
    if (!files::exists(dpkgQuery)) return std::nullopt;
    Task::Result result;
    try {
        result = Task::run(dpkgQuery, {"-S", path});
    } catch (const std::exception& failure) {
        log::info("update", "dpkg-query did not run: ", failure.what());
        return std::nullopt;
    }
    if (result.status != 0) return std::nullopt;
    // "package[, package]: path", one line for an exact file.
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // With path /opt/demo/app, "demo: /opt/demo/app" leaves "demo", while "demo, other:
        // /opt/demo/app" leaves "demo, other" and is turned down below.
        const std::string suffix = ": " + path;
        if (!line.ends_with(suffix)) continue;
        std::string owner = line.substr(0, line.size() - suffix.size());
        // A file that two packages divert or share is nobody's to update alone.
        if (owner.empty() || owner.find_first_of(", ") != std::string::npos) return std::nullopt;
        return owner;
    }
    return std::nullopt;
}

DebianControl debianControlOf(const std::filesystem::path& deb) {
    // Asked for two fields, dpkg-deb prints each as "Name: value"; for a single field it would
    // print the bare value and the prefixes below would not match.
    std::string output = run(dpkgDeb, {"--field", deb.string(), "Package", "Version"});
    DebianControl control;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Package: ")) control.package = line.substr(9);
        else if (line.starts_with("Version: ")) control.version = line.substr(9);
    }
    return control;
}

std::filesystem::path stageDebian(const UpdateInfo& info, const std::string& package, const Progress& progress,
                                  UrlSession& session) {
    if (!info.debian) refuse("the release names no Debian package", Texts::get("error.noDebianPackage"));

    const std::filesystem::path root = updateRoot();
    files::removeItem(root);
    files::createFolders(root);
    // startApply picks dpkg mode by the ".deb" extension, so the name must keep it.
    const std::filesystem::path deb = root / (package + "_" + info.version + "_amd64.deb");
    if (download(info.debian->url, deb, progress, session) != info.debian->sha256) {
        files::removeItem(deb);
        refuse("checksum differs", Texts::get("error.checksum"));
    }
    const std::filesystem::path signature = deb.string() + ".sig";
    files::writeAtomically(signature, info.debian->signature + "\n");

    // The key that signed the running bundle is the only one that can vouch for its successor.
    auto tool = Bundle::main().resource("quillora-codesign");
    if (!tool) refuse("the running bundle carries no signing tool", Texts::get("error.signature"));
    // Bounded like every other tool of the staging, and ended at quit.
    auto checked = Task::run(*tool, {"--verify-file", deb.string(), "--signature", signature.string(),
                                     Bundle::main().path().string()},
                             {.deadline = toolSeconds, .stop = stagingStop()});
    // Tested before the status: a run cut short says nothing about the signature, so it must not
    // be reported as a bad one.
    if (checked.timedOut || checked.stopped) throw ToolHung(Texts::get("error.tool", {tool->string()}));
    if (checked.status != 0) {
        std::string reason = checked.output;
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        refuse("signature: " + reason, Texts::get("error.signature"));
    }

    DebianControl control = debianControlOf(deb);
    auto offered = numbers(info.version);
    auto inPackage = numbers(control.version);
    if (control.package != package)
        refuse("package " + control.package + " is not " + package, Texts::get("error.version", {info.version}));
    // A valid signature does not say which release this is: a signed 1.4.0 offered as 1.5.0 stops
    // here because the numbers differ. The null tests come first, as the comparison dereferences
    // both.
    if (!offered || !inPackage || *offered != *inPackage || !isNewer(info.version, current()))
        refuse("version " + control.version + " is not the offered " + info.version + " newer than " + current(),
               Texts::get("error.version", {info.version}));
    return deb;
}

} // namespace quillora::Updater
