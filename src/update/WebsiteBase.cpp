#include <cstdlib>
#include "base/Configuration.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "update/Updater.h"

namespace quillora::Updater {

namespace {

// A candidate base: trimmed, trailing "/" dropped, "https://" added when it names no scheme.
std::optional<std::string> clean(const std::string& candidate) {
    const char* blanks = " \t\n\r\v\f";
    size_t first = candidate.find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    size_t last = candidate.find_last_not_of(blanks);
    std::string value = candidate.substr(first, last - first + 1);
    while (!value.empty() && value.back() == '/') value.pop_back();
    if (value.empty()) return std::nullopt;
    if (value.find("://") != std::string::npos) return value;
    return "https://" + value;
}

} // namespace

std::string websiteBase() {
    if (const char* environment = std::getenv("ORVIK_WEBSITE_BASE"))
        if (auto value = clean(environment)) return *value;

    auto file = files::home() / "Library/Application Support/Orvik/Quillora/website.url";
    // One address; a larger file is no address file and is not read into memory.
    constexpr std::size_t maxBytes = 64 * 1024;
    files::ReadResult text = files::readReporting(file, maxBytes);
    if (text.content) {
        if (auto value = clean(*text.content)) return *value;
    } else if (text.failure != files::ReadFailure::missing) {
        log::warning("update", "the website file is ignored: ", files::describe(text.failure));
    }

    if (auto key = Bundle::main().infoString("OrvikWebsiteBase"))
        if (auto value = clean(*key)) return *value;

    return config::fallbackWebsite;
}

} // namespace quillora::Updater
