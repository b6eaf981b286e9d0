#pragma once

// A small mix source of square-wave tones placed at timeline frames, and the run of a group of
// tones through an output as a timer's count-down plays its cues: one a second, each written at
// the read index at its boundary, then a wait until the last one has been played, as the sound
// devices wait before they close. The output driver's tests and its benchmark play the same
// group, so the benchmark's figures are those of what the tests check.

#include "audio_fixtures.h"
#include "sound/output_driver.h"
#include "sound/sound_format.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <time.h>
#include <vector>

namespace tone_group {

// Tones added with saturation: the mixer in small. Each tone is the fixtures' square wave of +/-
// its amplitude (audio_fixtures::squareSample), loud from its first frame.
class ToneSource final : public MixSource
{
public:
    struct Tone
    {
        qint64 start;
        qint64 frames;
        int amplitude;
    };

    void add(qint64 start, int ms, int amplitude = 8000)
    {
        std::lock_guard guard(mutex_);
        tones_.push_back({start, framesForMs(ms), amplitude});
    }
    void clear()
    {
        std::lock_guard guard(mutex_);
        tones_.clear();
    }
    // The end of the tone added last.
    qint64 lastEnd() const
    {
        std::lock_guard guard(mutex_);
        return tones_.empty() ? 0 : tones_.back().start + tones_.back().frames;
    }
    void mix(qint64 from, qint16 *out, int frames) override
    {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < frames; ++i) {
            int sum = 0;
            for (const Tone &tone : tones_) {
                const qint64 at = from + i - tone.start;
                if (at >= 0 && at < tone.frames)
                    sum += audio_fixtures::squareSample(at, tone.amplitude);
            }
            const auto sample = qint16(std::clamp(sum, -32768, 32767));
            out[2 * i] = sample;
            out[2 * i + 1] = sample;
        }
    }
    qint64 endFrame() const override
    {
        std::lock_guard guard(mutex_);
        qint64 end = 0;
        for (const Tone &tone : tones_)
            end = std::max(end, tone.start + tone.frames);
        return end;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Tone> tones_;
};

inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void sleepUntilNs(qint64 ns)
{
    timespec ts{};
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// On an open output: `count` tones of toneMs a second apart, the first at firstBoundaryNs
// (CLOCK_MONOTONIC), each placed at the read index when its boundary has come and written at
// once; then sleeps until the output says the last one has left the speaker. Returns the
// boundaries. The calling thread only sleeps: no event loop runs meanwhile.
inline std::vector<qint64> playGroup(OutputDriver &output, ToneSource &source,
                                     qint64 firstBoundaryNs, int count = 4, int toneMs = 100)
{
    std::vector<qint64> boundaries;
    for (int i = 0; i < count; ++i) {
        const qint64 boundary = firstBoundaryNs + qint64(i) * 1000000000;
        sleepUntilNs(boundary);
        boundaries.push_back(boundary);
        const qint64 at = output.nowFrame();
        source.add(at, toneMs);
        output.rewrite(at);
    }
    const qint64 end = source.endFrame();
    while (output.msUntilPlayed(end) > 0)
        sleepUntilNs(monotonicNs() + output.msUntilPlayed(end) * 1000000);
    return boundaries;
}

} // namespace tone_group
