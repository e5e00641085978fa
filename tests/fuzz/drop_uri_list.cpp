// Any bytes as the text/uri-list of a drop on the tray icon (read up to its first NUL, as GTK hands
// the text over): only addresses of absolute local paths come out.
#include "FuzzSupport.h"
#include "platform/linux/gtk/tray/DroppedUris.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = fuzz::bytes(data, size);
    std::vector<std::string> uris;
    if (gchar** list = g_uri_list_extract_uris(text.c_str())) {
        for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    for (const quillora::Url& url : quillora::droppedFileUrls(uris)) {
        if (!url.isFile() || !url.filePath().is_absolute()) fuzz::fail();
        if (url.filePath().string().find('\0') != std::string::npos) fuzz::fail();
    }
    return 0;
}
