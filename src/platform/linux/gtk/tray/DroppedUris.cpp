#include "platform/linux/gtk/tray/DroppedUris.h"
#include <glib.h>
#include <cstring>

namespace quillora {

std::vector<Url> droppedFileUrls(const std::vector<std::string>& uris) {
    std::vector<Url> urls;
    for (const std::string& uri : uris) {
        g_autofree gchar* host = nullptr;
        g_autofree gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // A file on another host is no file this machine can hand on; a web link that a browser
        // drags along with files is no file either. Both are left out, the files still go.
        if (path && (!host || std::strcmp(host, "localhost") == 0)) urls.push_back(Url::fromFilePath(path));
    }
    return urls;
}

} // namespace quillora
