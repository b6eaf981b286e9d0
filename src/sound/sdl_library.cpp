#include "sdl_library.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <type_traits>

namespace {

struct Loaded
{
    SdlApi api;
    bool ok = false;
    std::string why;
};

Loaded load()
{
    Loaded loaded;
    void *lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *error = dlerror();
        loaded.why = error ? error : "libSDL2-2.0.so.0 cannot be loaded";
        std::fprintf(stderr, "zenrik: cannot load SDL2 (%s)\n", loaded.why.c_str());
        return loaded;
    }
    // The library stays loaded to the end: its audio thread and decoded buffers may outlive
    // any one caller.
    loaded.ok = true;
    auto find = [lib, &loaded](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (!fn && loaded.ok) {
            loaded.ok = false;
            loaded.why = std::string("SDL2 has no ") + name;
            std::fprintf(stderr, "zenrik: %s\n", loaded.why.c_str());
        }
    };
    SdlApi &a = loaded.api;
    find(a.getError, "SDL_GetError");
    find(a.setHint, "SDL_SetHint");
    find(a.clearHints, "SDL_ClearHints");
    find(a.initSubSystem, "SDL_InitSubSystem");
    find(a.quitSubSystem, "SDL_QuitSubSystem");
    find(a.openAudioDevice, "SDL_OpenAudioDevice");
    find(a.closeAudioDevice, "SDL_CloseAudioDevice");
    find(a.pauseAudioDevice, "SDL_PauseAudioDevice");
    find(a.getAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
    find(a.getCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
    find(a.tlsCleanup, "SDL_TLSCleanup");
    find(a.rwFromConstMem, "SDL_RWFromConstMem");
    find(a.loadWavRw, "SDL_LoadWAV_RW");
    find(a.freeWav, "SDL_FreeWAV");
    return loaded;
}

std::atomic<const SdlApi *> loadedApi{nullptr};

} // namespace

const SdlApi *sdlApi(const char **whyNot)
{
    // Loaded once, whichever thread asks first (the worker opening the output, the decode
    // worker reading a Wave); the others wait for it.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        if (whyNot)
            *whyNot = loaded.why.c_str();
        return nullptr;
    }
    loadedApi.store(&loaded.api, std::memory_order_release);
    return &loaded.api;
}

const SdlApi *sdlApiIfLoaded()
{
    return loadedApi.load(std::memory_order_acquire);
}
