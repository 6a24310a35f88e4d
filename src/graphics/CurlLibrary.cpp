/*
 * Loads libcurl at run time, once per process, and hands out a table of the easy-interface
 * functions. Every later call returns that same table, or null if loading, resolving or global
 * initialisation failed; a failure is reported once and never retried.
 */
#include "graphics/CurlLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace vantorel {

namespace {

template <typename F>
bool Resolve(void* lib, const char* name, F& fn) {
    // dlsym returns an untyped pointer, so it is cast to the exact function pointer type.
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

} // namespace

const TCurlApi* LoadCurl() {
    static TCurlApi api;
    static bool loaded = false;
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the single load attempt has finished.
    std::call_once(once, [] {
        // RTLD_NOW resolves everything at load, so missing dependencies fail here. RTLD_LOCAL
        // keeps curl's symbols out of the global namespace. The handle is never closed.
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* why = dlerror();
            fprintf(stderr, "vantorel: nothing can be fetched from the network: %s\n",
                    why ? why : "libcurl.so.4 not found");
            return;
        }
        decltype(&curl_global_init) globalInit = nullptr;
        if (!Resolve(lib, "curl_global_init", globalInit) ||
            !Resolve(lib, "curl_easy_init", api.EasyInit) ||
            !Resolve(lib, "curl_easy_setopt", api.EasySetopt) ||
            !Resolve(lib, "curl_easy_perform", api.EasyPerform) ||
            !Resolve(lib, "curl_easy_cleanup", api.EasyCleanup)) {
            fputs("vantorel: nothing can be fetched from the network: libcurl.so.4 is not usable\n",
                  stderr);
            return;
        }
        // Global initialisation is run here just once, so only the four easy functions are kept.
        loaded = globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!loaded) fputs("vantorel: nothing can be fetched from the network: libcurl did not start\n", stderr);
    });
    return loaded ? &api : nullptr;
}

} // namespace vantorel
