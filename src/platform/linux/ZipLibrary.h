#pragma once
#include <zip.h>

namespace quillora {

// libzip, loaded with the first package to unpack instead of with the program: it brings OpenSSL's
// libcrypto along, and only an update unpacks anything. The calls the extractor makes.
struct ZipLibrary {
    zip_t* (*open)(const char*, int, int*);
    void (*discard)(zip_t*);
    zip_int64_t (*getNumEntries)(zip_t*, zip_flags_t);
    const char* (*getName)(zip_t*, zip_uint64_t, zip_flags_t);
    int (*fileGetExternalAttributes)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t*, zip_uint32_t*);
    void (*statInit)(zip_stat_t*);
    int (*statIndex)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*);
    zip_file_t* (*fopenIndex)(zip_t*, zip_uint64_t, zip_flags_t);
    zip_int64_t (*fread)(zip_file_t*, void*, zip_uint64_t);
    int (*fclose)(zip_file_t*);
    const char* (*strerror)(zip_t*);
    const char* (*fileStrerror)(zip_file_t*);
    void (*errorInitWithCode)(zip_error_t*, int);
    const char* (*errorStrerror)(zip_error_t*);
    void (*errorFini)(zip_error_t*);

    // Loads the library on the first call (from any thread). Null when it cannot be loaded; `why`
    // says then why (the same text on every call).
    static const ZipLibrary* get(const char** why = nullptr);
};

} // namespace quillora
