#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include "platform/Files.h"
#include "platform/PropertyList.h"

// The services installed at every launch: the Quick Action workflow and the PDF Service script, both
// starting the bundle's send tool, kept in the application's data folder; plus the Linux desktop's
// own entry points (desktop entry and file-manager actions). Items without the program's marker are
// never touched.
namespace quillora::ShellIntegration {

// Key of a workflow bundle's Contents/Info.plist whose boolean value true marks it as ours.
inline const std::string marker = "OrvikQuillora";
// Text that marks a script as ours.
inline const std::string printMarker = "# OrvikQuillora";

// Called once per launch of the first copy. Does nothing at all without the send tool.
void install();

// Where the Quick Action bundles and the PDF Service scripts go: <data home>/de.orvik.quillora/.
std::filesystem::path servicesFolder();
std::filesystem::path printServicesFolder();

// The steps install() is made of. The rest of the application calls only install(); the desktop
// integrations share the ownership test and the careful write.
bool isOurs(const std::filesystem::path& item);
std::optional<std::string> plistData(const PlistValue& value);
// Writes only when the bytes differ; sets `mode` afterwards when given. Logs and otherwise ignores
// every failure. True when the file was written.
bool write(const std::string& data, const std::filesystem::path& file, std::optional<files::Mode> mode);
void writeQuickAction(const std::filesystem::path& bundle, const std::string& title,
                      const std::filesystem::path& tool);
void writePrintService(const std::filesystem::path& script, const std::filesystem::path& tool);
// The PDF Service script for the given tool, byte for byte.
std::string printServiceScript(const std::filesystem::path& tool);

} // namespace quillora::ShellIntegration
