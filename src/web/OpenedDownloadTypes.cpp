#include "web/OpenedDownloadTypes.h"
#include <set>
#include <string>
#include "platform/Text.h"

namespace quillora {

namespace {

const std::set<std::string> documentExtensions = {
    // PDF and pictures
    "pdf", "jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "tif", "tiff", "bmp",
    // office documents (OpenDocument and Microsoft formats, without macros)
    "odt", "ods", "odp", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "rtf",
    // text
    "txt", "csv",
};

} // namespace

bool opensByItself(const std::filesystem::path& file) {
    std::string extension = file.filename().extension().string();
    if (extension.size() < 2) return false;
    // A hidden name (".pdf") has no extension.
    if (file.filename().string() == extension) return false;
    return documentExtensions.count(lowercased(extension.substr(1))) > 0;
}

} // namespace quillora
