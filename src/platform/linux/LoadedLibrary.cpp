#include "platform/linux/LoadedLibrary.h"

namespace quillora {

LoadedLibrary::LoadedLibrary(const char* soname, const char* what) : what_(what) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        failure_ = what_ + " cannot be loaded: " + (reason ? reason : soname);
    }
}

} // namespace quillora
