#pragma once

// libsndfile as the program uses it: loaded with dlopen when the first Wave file is read, never
// linked. It brings the codec libraries of every format it knows (FLAC, Ogg, Vorbis, Opus, mpg123,
// LAME, ...), so a user who never picks a Wave file pays nothing for them at start or in memory.
//
// Threads: any. The library is loaded once, on the first call of sndfileApi(), whichever thread
// makes it; each SNDFILE handle is used by one thread at a time.

// Only the types and the names: the functions are looked up in the library at run time.
#include <sndfile.h>

// The few functions of libsndfile 1.2 the Wave reader uses.
struct SndfileApi
{
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_readf_float) readFloat = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_strerror) strError = nullptr;
    decltype(&::sf_close) close = nullptr;
};

// The functions, the library loaded at the first call and kept to the end; nullptr (with the
// reason once on stderr) when it cannot be loaded or lacks one of them, and then on every call.
const SndfileApi *sndfileApi();
