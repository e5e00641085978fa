#pragma once
#include <filesystem>
#include <optional>
#include <string>

// "Sign with Orvik" for PDF files in the Linux file managers, each in the file manager's own form:
// Nautilus and Caja scripts, a Nemo action, a Dolphin service menu, a Thunar "Send To" entry and a
// file-manager action for PCManFM and PCManFM-Qt, each starting the send tool with the origin word
// "finder". None of them registers a file type, so the default application for PDFs stays as it is.
namespace quillora::FileManagerActions {

inline const std::string nemoFileName = "de.orvik.quillora.sign.nemo_action";
inline const std::string dolphinFileName = "de.orvik.quillora.sign.desktop";
inline const std::string thunarFileName = "de.orvik.quillora.sign.desktop";
inline const std::string actionFileName = "de.orvik.quillora.sign.desktop";

// Folders below the data home (Caja's below the configuration home).
std::filesystem::path nautilusScripts();
std::filesystem::path cajaScripts();
std::filesystem::path nemoActions();
std::filesystem::path dolphinServiceMenus();
std::filesystem::path thunarSendTo();
std::filesystem::path fileManagerActions();

// Item texts for the tool's path; none when the path cannot be written into that kind of file.
std::optional<std::string> nautilusScript(const std::filesystem::path& tool);
std::optional<std::string> cajaScript(const std::filesystem::path& tool);
std::optional<std::string> nemoAction(const std::string& title, const std::filesystem::path& tool);
std::optional<std::string> dolphinServiceMenu(const std::string& title, const std::filesystem::path& tool);
std::optional<std::string> thunarSendToEntry(const std::string& title, const std::filesystem::path& tool);
std::optional<std::string> fileManagerAction(const std::string& title, const std::filesystem::path& tool);

// Writes the items for the current title, removes our own items left under the other
// table's titles, and never touches an item without our marker. True when anything changed.
bool install(const std::filesystem::path& tool);

} // namespace quillora::FileManagerActions
