#pragma once
#include <curl/curl.h>

namespace quillora {

// libcurl, loaded with the first request instead of with the program: it brings a dozen libraries
// (TLS, LDAP, SSH, RTMP) that every launch would otherwise map and relocate before its first line
// runs, while the launch's only requests go to the local server. The calls the session makes.
struct CurlLibrary {
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
    int (*strequal)(const char*, const char*);

    // Loads and initialises the library on the first call (from any thread). Null when it cannot
    // be loaded; `why` says then why (the same text on every call).
    static const CurlLibrary* get(const char** why = nullptr);
};

} // namespace quillora
