#pragma once

// SDL2 as the program uses it: loaded with dlopen when the SDL output is first opened or the first
// Wave file is decoded, never linked. On a desktop whose sound server the libpulse output speaks
// to, a user who picks no Wave file never maps SDL2 and the libraries it brings (about 2 MB).

// Only the types, the macros and the names: the functions are looked up at run time.
#include <SDL.h>

struct SdlApi
{
    decltype(&::SDL_GetError) getError = nullptr;
    decltype(&::SDL_SetHint) setHint = nullptr;
    decltype(&::SDL_ClearHints) clearHints = nullptr;
    decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&::SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&::SDL_GetAudioDeviceStatus) getAudioDeviceStatus = nullptr;
    decltype(&::SDL_GetCurrentAudioDriver) getCurrentAudioDriver = nullptr;
    decltype(&::SDL_TLSCleanup) tlsCleanup = nullptr;
    decltype(&::SDL_RWFromConstMem) rwFromConstMem = nullptr;
    decltype(&::SDL_LoadWAV_RW) loadWavRw = nullptr;
    decltype(&::SDL_FreeWAV) freeWav = nullptr;
};

// The functions of the library, loaded at the first call from whichever thread; nullptr, with
// the reason in *whyNot (and once on stderr), when SDL2 cannot be loaded or lacks one.
const SdlApi *sdlApi(const char **whyNot = nullptr);
// The functions if an earlier call has loaded them, else nullptr; never loads the library.
const SdlApi *sdlApiIfLoaded();
