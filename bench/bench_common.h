#pragma once

// What the benchmarks of the timer loop share: percentiles and the two parts of a measured run of
// the tick loop: a display that measures how late each processed second is, and the cue players
// that announce each cue.

#include "bench_basics.h"
#include "engine/timer_hooks.h"
#include "engine/timer_state.h"
#include "sound/cue_player.h"
#include "sound/desktop_sound_devices.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <time.h>
#include <vector>

namespace bench {

// The nearest-rank percentile.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t rank = size_t(p / 100.0 * double(values.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, values.size());
    return values[rank - 1];
}

inline double maxOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The benchmarks run headless on SDL's dummy driver unless told otherwise: SDL_AUDIODRIVER names
// another of SDL's drivers, or PULSE_SERVER points at a sound server, where the devices choose
// their output as the program does (the libpulse output while SDL_AUDIODRIVER stays unset).
inline void useDummyAudioUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// Checks that the sound output opens, as the program's start-up does; says why on stderr when
// it cannot.
inline bool openDevices(DesktopSoundDevices &devices, const char *benchName)
{
    QString why;
    if (devices.waitForCheck(&why))
        return true;
    std::fprintf(stderr, "%s: %s\n", benchName, qPrintable(why));
    return false;
}

// The display part of a measured run: how late each processed second is, from the boundary the
// loop aims at (the base read at START plus whole seconds).
class MeasuringDisplay final : public TimerDisplay
{
public:
    explicit MeasuringDisplay(const TimerState &state) : state_(state) {}

    void start(qint64 baseMs) { baseNs_ = baseMs * 1000000; }
    // The base the boundaries are counted from, in nanoseconds.
    qint64 startNs() const { return baseNs_; }
    // The boundary of the second processed last, in nanoseconds.
    qint64 boundaryNs() const { return baseNs_ + qint64(state_.elapsedSec) * 1000000000; }

    void showTime(const QString &) override
    {
        lateMs.push_back(double(bootNs() - boundaryNs()) / 1e6);
    }
    void dialStep() override {}
    bool progressShown() const override { return false; }

    std::vector<double> lateMs;

private:
    const TimerState &state_;
    qint64 baseNs_ = 0;
};

// The cue players of a measured run, which tell beforeCue of each cue just before it goes to the
// devices, with its boundary in nanoseconds: a cue played by the pass at its boundary, or one
// placed on its boundary ahead of time once the devices have taken it.
class AnnouncingCuePlayer final : public CuePlayer
{
public:
    AnnouncingCuePlayer(const TimerState &state, const CueSlotTable &table, SoundDevices &devices,
                        const MeasuringDisplay &display)
        : CuePlayer(state, table, devices), state_(state), display_(display)
    {
    }

    void PlayCount(qint32 position) override
    {
        announce(position, false);
        CuePlayer::PlayCount(position);
    }
    void PlayCountSecOpt(qint32 position) override
    {
        announce(position, true);
        CuePlayer::PlayCountSecOpt(position);
    }
    bool playAhead(qint32 position, qint64 boundaryMs) override
    {
        const bool handed = CuePlayer::playAhead(position, boundaryMs);
        if (handed && beforeCue)
            beforeCue(boundaryMs * 1000000);
        return handed;
    }

    std::function<void(qint64 boundaryNs)> beforeCue;

private:
    void announce(qint32 position, bool secOptPlayer)
    {
        if (beforeCue &&
            scheduledSlot(position, state_.intervalSec, state_.secOpt, secOptPlayer) >= 0)
            beforeCue(display_.boundaryNs());
    }

    const TimerState &state_;
    const MeasuringDisplay &display_;
};

} // namespace bench
