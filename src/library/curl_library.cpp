#include "library/curl_library.h"

#include <dlfcn.h>

namespace tarnix {
namespace {

template <class F>
bool Resolve(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

// Null when the library or one of its functions is missing or its global
// set-up fails. The handle stays open for the rest of the run.
const CurlLibrary* Open() {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static CurlLibrary library;
    CURLcode (*globalInit)(long flags) = nullptr;
    const bool complete = Resolve(handle, "curl_global_init", &globalInit) &&
                          Resolve(handle, "curl_easy_init", &library.easyInit) &&
                          Resolve(handle, "curl_easy_setopt", &library.easySetopt) &&
                          Resolve(handle, "curl_easy_perform", &library.easyPerform) &&
                          Resolve(handle, "curl_easy_getinfo", &library.easyGetinfo) &&
                          Resolve(handle, "curl_easy_cleanup", &library.easyCleanup);
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &library;
}

}  // namespace

const CurlLibrary* LoadCurlLibrary() {
    // A function-local static: libcurl's global set-up is not thread-safe,
    // and this runs it exactly once.
    static const CurlLibrary* const library = Open();
    return library;
}

}  // namespace tarnix
