/*
 * Computes the beep's samples by formula on the first call and hands out the same buffer from then
 * on.
 */
#include "sound_format.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<qint16> makeBeepTone()
{
    constexpr double frequency = 880.0;
    constexpr int frames = outputRate * 120 / 1000;
    constexpr int edgeFrames = outputRate * 5 / 1000;
    constexpr double amplitude = 0.35 * 32767.0;
    std::vector<qint16> samples(size_t(frames) * outputChannels);
    for (int i = 0; i < frames; ++i) {
        double gain = 1.0;
        // Is 0 at both the first and the last of the 5760 frames, so the gain climbs from 0 over
        // 240 frames and falls back the same way.
        const int fromEdge = std::min(i, frames - 1 - i);
        if (fromEdge < edgeFrames)
            gain = 0.5 - 0.5 * std::cos(M_PI * fromEdge / edgeFrames);
        const double value = amplitude * gain * std::sin(2.0 * M_PI * frequency * i / outputRate);
        const auto sample = qint16(std::lround(value));
        samples[size_t(i) * 2] = sample;
        samples[size_t(i) * 2 + 1] = sample;
    }
    return samples;
}

} // namespace

const std::vector<qint16> &beepTone()
{
    // Built once even when several threads make the first call together.
    static const std::vector<qint16> tone = makeBeepTone();
    return tone;
}
