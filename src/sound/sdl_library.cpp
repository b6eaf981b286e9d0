#include "sdl_library.h"

#include "thread_sanitizer.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

// Whether this build unloads the library at all: ThreadSanitizer, which the sanitizer tests tell
// to ignore what SDL does inside, cannot go on once such a library is unloaded.
constexpr bool unloads = !underThreadSanitizer;

struct Library
{
    std::mutex mutex;
    void *handle = nullptr;
    SdlApi api;
    int holders = 0;
    // Until the first unload, or a holder that keeps the library for good.
    bool mayUnload = unloads;
    std::string failure; // not empty: SDL2 cannot be loaded, and is not tried again
};

Library &library()
{
    static Library lib;
    return lib;
}

// With the mutex held.
void load(Library &lib)
{
    void *handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = dlerror();
        lib.failure = error ? error : "libSDL2-2.0.so.0 cannot be loaded";
        std::fprintf(stderr, "zenrik: cannot load SDL2 (%s)\n", lib.failure.c_str());
        return;
    }
    SdlApi api;
    auto find = [handle, &lib](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        if (!fn && lib.failure.empty()) {
            lib.failure = std::string("SDL2 has no ") + name;
            std::fprintf(stderr, "zenrik: %s\n", lib.failure.c_str());
        }
    };
    find(api.getError, "SDL_GetError");
    find(api.setHint, "SDL_SetHint");
    find(api.clearHints, "SDL_ClearHints");
    find(api.initSubSystem, "SDL_InitSubSystem");
    find(api.quitSubSystem, "SDL_QuitSubSystem");
    find(api.quit, "SDL_Quit");
    find(api.openAudioDevice, "SDL_OpenAudioDevice");
    find(api.closeAudioDevice, "SDL_CloseAudioDevice");
    find(api.pauseAudioDevice, "SDL_PauseAudioDevice");
    find(api.getAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
    find(api.getCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
    find(api.tlsCleanup, "SDL_TLSCleanup");
    if (!lib.failure.empty()) {
        dlclose(handle);
        return;
    }
    lib.handle = handle;
    lib.api = api;
}

} // namespace

namespace SdlLibrary {

const SdlApi *hold(const char **whyNot)
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.handle && lib.failure.empty())
        load(lib);
    if (!lib.handle) {
        if (whyNot)
            *whyNot = lib.failure.c_str(); // set once, never changed
        return nullptr;
    }
    ++lib.holders;
    return &lib.api;
}

void release()
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.handle || lib.holders == 0)
        return;
    lib.api.tlsCleanup();
    if (--lib.holders > 0 || !lib.mayUnload)
        return;
    // Nothing of SDL runs any more: every device is closed (its thread joined) and the audio
    // subsystem quit by its holder. SDL_Quit gives back the rest (its bus connections among
    // them), which would otherwise stay behind the unloaded library.
    lib.api.quit();
    lib.mayUnload = false;
    dlclose(lib.handle);
    lib.handle = nullptr;
    lib.api = {};
}

void releaseThread()
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.handle)
        lib.api.tlsCleanup();
}

} // namespace SdlLibrary
