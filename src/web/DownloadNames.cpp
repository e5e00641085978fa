#include "web/DownloadNames.h"
#include <cstdint>
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "web/FileNameLength.h"

namespace quillora {

namespace {

const std::string fallbackFileName = "formular.pdf";

struct SplitName {
    std::string base;
    std::string extension;  // without the dot; empty when there is none
};

// The extension is what follows the last dot. A leading dot starts a hidden name, not an
// extension (".bashrc" has none), and a name ending in a dot has none either: in both cases
// the whole name is the base, so the counter never lands in front of the dot. Nor is a tail
// longer than half a file name's room an extension: shortening keeps the extension whole.
SplitName split(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    if (name.size() - dot > fileNameBytes / 2) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Candidate 1 is the name itself; candidate n (n >= 2) is "base n.extension". A name too long
// for the file system loses the end of its base, never its counter or extension.
std::string candidateName(const SplitName& parts, std::uint64_t counter) {
    std::string tail = counter < 2 ? "" : " " + std::to_string(counter);
    if (!parts.extension.empty()) tail += "." + parts.extension;
    return fittedName(parts.base, tail);
}

} // namespace

// One file name directly inside the folder, whatever the page suggested.
std::string safeFileName(const std::string& suggested) {
    std::string name = suggested;
    auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '_';
    }
    if (name.empty() || name == "." || name == "..") return fallbackFileName;
    return name;
}

// Creates the first free candidate exclusively, so that nothing that exists is ever chosen, not
// even when another writer takes a name between the test and the creation, or a dangling symlink
// sits on it. The engine then writes into this file of ours.
std::filesystem::path reserve(const std::filesystem::path& folder, const std::string& name) {
    SplitName parts = split(name);
    for (std::uint64_t counter = 1; counter != 0; ++counter) {
        std::filesystem::path candidate = folder / candidateName(parts, counter);
        if (files::exists(candidate)) continue;
        if (files::createNew(candidate)) return candidate;
    }
    throw PlatformError("No free file name for " + name);
}

std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& name) {
    SplitName parts = split(name);
    for (std::uint64_t counter = 1;; ++counter) {
        std::filesystem::path candidate = folder / candidateName(parts, counter);
        if (!files::exists(candidate)) return candidate;
    }
}

} // namespace quillora
