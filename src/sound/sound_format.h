#pragma once

// The one format every sound of the program is made in before a cue: 48000 Hz, interleaved
// stereo, signed 16-bit. Decoded Waves, rendered songs, the beep and every output driver use
// it, so nothing converts on the audio path.

#include <QtGlobal>
#include <vector>

inline constexpr int outputRate = 48000;
inline constexpr int outputChannels = 2;

inline constexpr qint64 framesForMs(qint64 ms)
{
    return ms * outputRate / 1000;
}

inline constexpr qint64 msForFrames(qint64 frames)
{
    return frames * 1000 / outputRate;
}

// The beep: a sine at 880 Hz for 120 ms with 5 ms raised-cosine edges, so it starts and ends
// without a click. Made once and kept for the program's life.
const std::vector<qint16> &beepTone();
