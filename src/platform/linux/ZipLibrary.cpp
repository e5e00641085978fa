#include "platform/linux/ZipLibrary.h"
#include "platform/linux/LoadedLibrary.h"

namespace quillora {

const ZipLibrary* ZipLibrary::get(const char** why) {
    // Debian 12 ships libzip4, Debian 13 libzip5 (the package depends on either): the calls made
    // here have the same form in both.
    return LoadedLibrary::table<ZipLibrary>({"libzip.so.4", "libzip.so.5"}, "the ZIP library", "update", why,
                                            [](LoadedLibrary& library, ZipLibrary& api) {
        return library.find("zip_open", api.open) && library.find("zip_discard", api.discard) &&
               library.find("zip_get_num_entries", api.getNumEntries) && library.find("zip_get_name", api.getName) &&
               library.find("zip_file_get_external_attributes", api.fileGetExternalAttributes) &&
               library.find("zip_stat_init", api.statInit) && library.find("zip_stat_index", api.statIndex) &&
               library.find("zip_fopen_index", api.fopenIndex) && library.find("zip_fread", api.fread) &&
               library.find("zip_fclose", api.fclose) && library.find("zip_strerror", api.strerror) &&
               library.find("zip_file_strerror", api.fileStrerror) &&
               library.find("zip_error_init_with_code", api.errorInitWithCode) &&
               library.find("zip_error_strerror", api.errorStrerror) && library.find("zip_error_fini", api.errorFini);
    });
}

} // namespace quillora
