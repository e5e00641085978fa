#pragma once
#include <filesystem>
#include <string>
#include "platform/PropertyList.h"

// The Quick Action bundle's two documents, built from the menu title and the send tool's path.
// They depend on nothing else, so equal input gives equal bytes once serialised.
namespace quillora::Workflow {

// The path as one single-quoted shell word; each ' inside becomes '\''.
std::string singleQuoted(const std::string& text);

// exec 'TOOL' --gui --origin finder "$@"   (no line feed at the end)
std::string commandString(const std::filesystem::path& tool);

// Contents/Info.plist: the marker and the service entry carrying the menu title.
PlistValue infoPlist(const std::string& title);

// Contents/document.wflow: one shell-script action running the command string.
PlistValue document(const std::filesystem::path& tool);

} // namespace quillora::Workflow
