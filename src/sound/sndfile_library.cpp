#include "sndfile_library.h"

#include "kept_library.h"

namespace {

bool load(SndfileApi *api)
{
    // The library stays loaded to the end: every later Wave file is read with it.
    KeptLibrary lib("libsndfile.so.1", "libsndfile", "Wave cues will beep");
    if (!lib.opened())
        return false;
    lib.find(api->openVirtual, "sf_open_virtual");
    lib.find(api->readFloat, "sf_readf_float");
    lib.find(api->command, "sf_command");
    lib.find(api->strError, "sf_strerror");
    lib.find(api->close, "sf_close");
    return lib.complete();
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
