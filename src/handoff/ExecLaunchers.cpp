/*
 * Supplies a program path without a percent sign for an Exec line. execPath returns a path that
 * has none unchanged and writes nothing; otherwise it checks the link's own path, then has
 * placeLink create or redirect the link.
 */
#include "handoff/ExecLaunchers.h"
#include <system_error>
#include "base/Configuration.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

namespace quillora::ExecLaunchers {

namespace fs = std::filesystem;

namespace {

bool holdsPercent(const fs::path& path) { return path.string().find('%') != std::string::npos; }

// Replaces whatever link is at `link` in one step, so a reader never finds none. Anything there
// that is not a link is left alone.
bool placeLink(const fs::path& link, const fs::path& target) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(link, error);
    if (fs::is_symlink(status)) {
        // A link already naming the target is kept; one that differs or cannot be read is replaced
        // below.
        if (fs::read_symlink(link, error) == target && !error) return true;
    } else if (fs::exists(status)) {
        log::warning("shell", "cannot name the program for the desktop: something else is at ", link.filename().string());
        return false;
    }
    try {
        files::createFolders(link.parent_path());
    } catch (const std::exception& failure) {
        log::warning("shell", "cannot name the program for the desktop: ", failure.what());
        return false;
    }
    // Made in the link's own folder so the rename stays on one file system, with a fresh UUID so
    // that concurrent launches don't collide.
    fs::path temporary = link.parent_path() / ("." + link.filename().string() + "." + newUuidString());
    fs::create_symlink(target, temporary, error);
    if (!error) fs::rename(temporary, link, error);
    // Covers both calls: after a failed rename the temporary link still exists and must go.
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        log::warning("shell", "cannot name the program for the desktop: ", error.message());
        return false;
    }
    return true;
}

} // namespace

fs::path folder() { return files::dataHome() / fallbackBundleIdentifier / "bin"; }

std::optional<fs::path> execPath(const fs::path& program, const std::string& name) {
    if (!holdsPercent(program)) return program;
    // For /opt/a%b/tool and the name "orvik-send", the result is folder()/orvik-send.
    fs::path link = folder() / name;
    if (holdsPercent(link)) {
        log::warning("shell", "the data folder's path holds a %, which no desktop reads alike in a program path");
        return std::nullopt;
    }
    if (!placeLink(link, program)) return std::nullopt;
    return link;
}

} // namespace quillora::ExecLaunchers
