#pragma once

// SDL2 as the program uses it: loaded with dlopen while an SDL output holds it, never linked. On a
// desktop whose sound server the libpulse output speaks to, a user who picks no Wave file never
// maps SDL2 and the libraries it brings (about 2 MB). Where SDL is the output, the start-up check's
// open loads it and its close unloads it again, so the program waits for its first cue without it;
// from the next load on it stays to the end.
//
// Unloaded once only: SDL makes a thread-local key each time it is loaded and never deletes it,
// and a process has 1024 keys, which the libraries below the program need too (glib aborts when
// it finds none left).
//
// Threads: any. A mutex guards the library's state; what hold() returns stays valid until the
// caller's release().

// Only the types, the macros and the names: the functions are looked up at run time.
#include <SDL.h>

struct SdlApi
{
    decltype(&::SDL_GetError) getError = nullptr;
    decltype(&::SDL_SetHint) setHint = nullptr;
    decltype(&::SDL_ClearHints) clearHints = nullptr;
    decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&::SDL_Quit) quit = nullptr;
    decltype(&::SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&::SDL_GetAudioDeviceStatus) getAudioDeviceStatus = nullptr;
    decltype(&::SDL_GetCurrentAudioDriver) getCurrentAudioDriver = nullptr;
    decltype(&::SDL_TLSCleanup) tlsCleanup = nullptr;
};

namespace SdlLibrary {

// The functions, the library loaded first if it is not; held until release(). nullptr, with the
// reason in *whyNot (and once on stderr), when SDL2 cannot be loaded or lacks one; a library
// that failed is not tried again.
const SdlApi *hold(const char **whyNot = nullptr);
// After the caller's last call of a hold(), on the same thread: frees what SDL keeps for the
// thread, and unloads the library when nothing else holds it and it was never unloaded before.
void release();
// On a thread that called SDL, as it ends: frees what SDL keeps for it, if SDL is loaded.
void releaseThread();

} // namespace SdlLibrary
