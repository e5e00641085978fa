#include "platform/linux/LoadedLibrary.h"

namespace quillora {

LoadedLibrary::LoadedLibrary(std::initializer_list<const char*> sonames, const char* what) : what_(what) {
    std::string tried;
    for (const char* soname : sonames) {
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            soname_ = soname;
            return;
        }
        const char* reason = dlerror();
        tried += (tried.empty() ? "" : "; ") + std::string(reason ? reason : soname);
    }
    failure_ = what_ + " cannot be loaded: " + tried;
}

} // namespace quillora
