#pragma once
#include <filesystem>

namespace quillora {

// Whether a finished download is opened with its default application, besides being shown in
// the file manager. Only the documents a practice receives open by themselves: PDF, pictures,
// office documents and plain text. Launchers, scripts, programs, web pages, SVG (which can carry
// scripts) and anything unknown are only shown: opening them would run what a page chose.
bool opensByItself(const std::filesystem::path& file);

} // namespace quillora
