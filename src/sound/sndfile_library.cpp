#include "sndfile_library.h"

#include <cstdio>
#include <dlfcn.h>
#include <type_traits>

namespace {

bool load(SndfileApi *api)
{
    void *lib = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "zenrik: cannot load libsndfile (%s); Wave cues will beep\n",
                     dlerror());
        return false;
    }
    // The library stays loaded to the end: every later Wave file is read with it.
    bool ok = true;
    auto find = [lib, &ok](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (!fn) {
            std::fprintf(stderr, "zenrik: libsndfile has no %s; Wave cues will beep\n", name);
            ok = false;
        }
    };
    find(api->openVirtual, "sf_open_virtual");
    find(api->readFloat, "sf_readf_float");
    find(api->command, "sf_command");
    find(api->strError, "sf_strerror");
    find(api->close, "sf_close");
    return ok;
}

} // namespace

const SndfileApi *sndfileApi()
{
    // Made once, on whichever thread reads the first Wave file; the others wait for it.
    static const SndfileApi *const api = [] {
        static SndfileApi loaded;
        return load(&loaded) ? &loaded : nullptr;
    }();
    return api;
}
