#pragma once
#include <dlfcn.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include "platform/Log.h"

namespace quillora {

// A shared library opened at its first use instead of with the program: every library the program
// is linked with is mapped and relocated before its first line runs, on every launch, whether the
// launch needs it or not. Kept open for the life of the process, like a linked one.
class LoadedLibrary {
public:
    // Opens the first of `sonames` that this system has: Debian releases ship one library under
    // different sonames. `what` names the library in failures ("the HTTP library").
    LoadedLibrary(std::initializer_list<const char*> sonames, const char* what);

    // The soname that was opened; empty when none was.
    const std::string& soname() const { return soname_; }

    // Resolves `name` into `function`; false, with the failure set, when the library lacks it.
    template <typename Function>
    bool find(const char* name, Function& function) {
        if (!handle_) return false;
        function = reinterpret_cast<Function>(dlsym(handle_, name));
        if (!function) failure_ = what_ + " lacks " + name;
        return function != nullptr;
    }

    // Why opening, a `find` or the caller's own set-up failed.
    const std::string& failure() const { return failure_; }
    void fail(std::string why) { failure_ = std::move(why); }

    // The table of calls `Api` of the library `sonames` name, filled by `resolve(library, api)` on the
    // first call from any thread. Null when the library or one of its calls is missing, or `resolve`
    // failed; `why` then says why, the same text on every call. The failure is logged once, under
    // `area`.
    template <typename Api, typename Resolve>
    static const Api* table(std::initializer_list<const char*> sonames, const char* what, const char* area,
                            const char** why, Resolve resolve) {
        static Api api{};
        static const Api* loaded = nullptr;
        static std::string failure;
        static std::once_flag once;
        std::call_once(once, [&] {
            static LoadedLibrary library(sonames, what);
            if (resolve(library, api)) {
                loaded = &api;
                return;
            }
            failure = library.failure();
            log::error(area, failure);
        });
        if (!loaded && why) *why = failure.c_str();
        return loaded;
    }

private:
    void* handle_ = nullptr;
    std::string what_;
    std::string soname_;
    std::string failure_;
};

} // namespace quillora
