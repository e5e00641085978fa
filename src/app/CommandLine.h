#pragma once
#include <filesystem>
#include <string>
#include <vector>
#include "platform/Url.h"

// The command line the executable takes: the files the desktop's open-with passes (paths or file
// addresses), or one of the two informational options.
namespace quillora::CommandLine {

enum class Action { run, version, help, refuse };

struct Request {
    Action action = Action::run;
    std::vector<Url> files;   // for run, in the order given
    std::string refused;      // for refuse: the argument that was not understood
    // For run: file addresses left out because they name no absolute local file.
    int refusedAddresses = 0;
};

// `workingFolder` makes relative paths absolute; a ".." is resolved through symlinks as the kernel
// resolves it, never by removing the piece before it.
Request parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);

// The texts printed for --help, --version and a refused argument (each ends in a line feed); help
// and refusal come from the text tables and name the installed command, quillora.
std::string helpText();
std::string versionText(const std::string& version);
std::string refusalText(const std::string& argument);

// The exit status of a refused command line, as usual for a usage error.
inline constexpr int usageError = 2;

} // namespace quillora::CommandLine
