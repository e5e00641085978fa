#include "ReleaseMetainfo.h"
#include <cstdlib>
#include <ctime>
#include "ReleaseBundle.h"
#include "platform/Files.h"

namespace release {

namespace {

std::string attribute(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

void recordRelease(const std::filesystem::path& bundle, const std::string& version, const std::string& date) {
    std::filesystem::path file = bundle / metainfoFile;
    auto text = quillora::files::read(file);
    // A bundle that is not a whole build (as in tests) has none, and no package to describe.
    if (!text) return;
    std::string entry = "<release version=\"" + attribute(version) + "\" date=\"" + attribute(date) + "\"/>";
    // An entry of this version from an earlier run goes; the new one leads the list.
    std::string kept = *text;
    const std::string same = "<release version=\"" + attribute(version) + "\"";
    for (std::size_t at = kept.find(same); at != std::string::npos; at = kept.find(same)) {
        std::size_t close = kept.find("/>", at);
        if (close == std::string::npos) throw ReleaseProblem(metainfoFile + " holds an unclosed release");
        std::size_t from = kept.find_last_not_of(" \t", at - 1) + 1;
        std::size_t to = close + 2 < kept.size() && kept[close + 2] == '\n' ? close + 3 : close + 2;
        kept.erase(from, to - from);
    }
    std::size_t open = kept.find("<releases>");
    if (open != std::string::npos) {
        kept.insert(open + std::string("<releases>").size(), "\n    " + entry);
    } else {
        std::size_t end = kept.rfind("</component>");
        if (end == std::string::npos) throw ReleaseProblem(metainfoFile + " holds no component");
        kept.insert(end, "  <releases>\n    " + entry + "\n  </releases>\n");
    }
    quillora::files::writeAtomically(file, kept);
}

std::string releaseDate() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    std::tm day{};
    gmtime_r(&now, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

} // namespace release
