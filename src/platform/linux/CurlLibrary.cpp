/*
 * Opens libcurl at run time and fills one process-wide table of function pointers that callers
 * share. The first get() does the loading while concurrent callers wait; later calls only read the
 * stored outcome. A failure is as final as a success, because returning early still completes the
 * call_once.
 */
#include "platform/linux/CurlLibrary.h"
#include <dlfcn.h>
#include <mutex>
#include <string>
#include "platform/Log.h"

namespace quillora {

namespace {

// The soname of the libcurl the program is built against; its other names belong to -dev packages.
constexpr const char* libraryName = "libcurl.so.4";

template <typename Function>
bool find(void* library, const char* name, Function& function, std::string& missing) {
    // The cast is unchecked: the pointer's type must match the real signature of the named
    // function.
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) missing = std::string("libcurl lacks ") + name;
    return function != nullptr;
}

} // namespace

const CurlLibrary* CurlLibrary::get(const char** why) {
    static CurlLibrary api;
    static const CurlLibrary* loaded = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept for the life of the process, like a library it was linked with.
        void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror() may return null, and building a string from null is undefined, so the
            // library's name stands in.
            const char* reason = dlerror();
            failure = std::string("the HTTP library cannot be loaded: ") + (reason ? reason : libraryName);
            log::error("http", failure);
            return;
        }
        using Init = CURLcode (*)(long);
        Init globalInit = nullptr;
        // The chain stops at the first missing symbol, so the text names that one, such as
        // "libcurl lacks curl_slist_append".
        bool complete = find(library, "curl_global_init", globalInit, failure) &&
                        find(library, "curl_easy_init", api.easyInit, failure) &&
                        find(library, "curl_easy_cleanup", api.easyCleanup, failure) &&
                        find(library, "curl_easy_setopt", api.easySetopt, failure) &&
                        find(library, "curl_easy_perform", api.easyPerform, failure) &&
                        find(library, "curl_easy_getinfo", api.easyGetinfo, failure) &&
                        find(library, "curl_easy_strerror", api.easyStrerror, failure) &&
                        find(library, "curl_slist_append", api.slistAppend, failure) &&
                        find(library, "curl_slist_free_all", api.slistFreeAll, failure) &&
                        find(library, "curl_strequal", api.strequal, failure);
        if (!complete) {
            log::error("http", failure);
            return;
        }
        // Must succeed before any easy handle is created.
        if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            failure = "the HTTP library could not be initialised";
            log::error("http", failure);
            return;
        }
        // Set last, so a partly filled table is never handed out.
        loaded = &api;
    });
    // The text is static, so the pointer stays valid after the return; on success `why` is left
    // untouched.
    if (!loaded && why) *why = failure.c_str();
    return loaded;
}

} // namespace quillora
