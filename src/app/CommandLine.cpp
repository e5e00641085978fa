#include "app/CommandLine.h"
#include <algorithm>
#include <cctype>
#include <system_error>
#include "texts/Texts.h"

namespace quillora::CommandLine {

namespace {

// "a/./b" and "a//b" name the same file as "a/b". A ".." is resolved by the file system, not by the
// text: "dirlink/.." is the folder above the link's target, not the folder holding the link. Only
// the folder part is resolved, so the file keeps the name it was given.
std::filesystem::path absolutePath(const std::filesystem::path& path, const std::filesystem::path& workingFolder) {
    std::filesystem::path full = path.is_absolute() ? path : workingFolder / path;
    std::filesystem::path cleaned = full.root_path();
    bool goesUp = false;
    for (const auto& piece : full.relative_path()) {
        if (piece.empty() || piece == ".") continue;
        goesUp |= piece == "..";
        cleaned /= piece;
    }
    if (!goesUp) return cleaned;
    std::error_code error;
    if (cleaned.filename() == "..") {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(cleaned, error);
        return error ? cleaned : resolved;
    }
    std::filesystem::path folder = std::filesystem::weakly_canonical(cleaned.parent_path(), error);
    return error ? cleaned : folder / cleaned.filename();
}

// Schemes are case-insensitive: "FILE:x" is a file address too.
bool hasFileScheme(const std::string& argument) {
    static const std::string prefix = "file:";
    return argument.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), argument.begin(),
                      [](char wanted, char given) { return wanted == std::tolower(static_cast<unsigned char>(given)); });
}

} // namespace

Request parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder) {
    Request request;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (options && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--help" || argument == "-h") return Request{Action::help, {}, {}};
            if (argument == "--version") return Request{Action::version, {}, {}};
            return Request{Action::refuse, {}, argument};
        }
        if (argument.empty()) continue;
        // A launcher may pass addresses; a file address counts as its file, any other address is
        // no file and is dropped, as open-with drops every address that is not a file. A file
        // address must name an absolute local file: "file:a.pdf" is no file of the working folder.
        bool fileScheme = hasFileScheme(argument);
        if (fileScheme || argument.find("://") != std::string::npos) {
            if (std::optional<Url> address = Url::parse(argument)) {
                if (!address->isFile()) continue;
                if (address->localFilePath()) {
                    request.files.push_back(*address);
                } else {
                    ++request.refusedAddresses;
                }
                continue;
            }
            if (fileScheme) {
                ++request.refusedAddresses;
                continue;
            }
        }
        request.files.push_back(Url::fromFilePath(absolutePath(argument, workingFolder)));
    }
    return request;
}

std::string helpText() { return Texts::get("cli.help"); }

std::string versionText(const std::string& version) {
    return "Quillora " + version + "\n";
}

std::string refusalText(const std::string& argument) { return Texts::get("cli.refused", {argument}); }

} // namespace quillora::CommandLine
