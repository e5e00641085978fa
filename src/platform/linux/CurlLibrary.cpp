#include "platform/linux/CurlLibrary.h"
#include "platform/linux/LoadedLibrary.h"

namespace quillora {

const CurlLibrary* CurlLibrary::get(const char** why) {
    // The soname of the libcurl the program is built against; its other names belong to -dev
    // packages.
    return LoadedLibrary::table<CurlLibrary>({"libcurl.so.4"}, "the HTTP library", "http", why,
                                             [](LoadedLibrary& library, CurlLibrary& api) {
        using Init = CURLcode (*)(long);
        Init globalInit = nullptr;
        bool complete = library.find("curl_global_init", globalInit) && library.find("curl_easy_init", api.easyInit) &&
                        library.find("curl_easy_cleanup", api.easyCleanup) &&
                        library.find("curl_easy_setopt", api.easySetopt) &&
                        library.find("curl_easy_perform", api.easyPerform) &&
                        library.find("curl_easy_getinfo", api.easyGetinfo) &&
                        library.find("curl_easy_strerror", api.easyStrerror) &&
                        library.find("curl_slist_append", api.slistAppend) &&
                        library.find("curl_slist_free_all", api.slistFreeAll) &&
                        library.find("curl_strequal", api.strequal);
        if (!complete) return false;
        if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            library.fail("the HTTP library could not be initialised");
            return false;
        }
        return true;
    });
}

} // namespace quillora
