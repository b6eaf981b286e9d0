#pragma once

// What the benchmarks share: a nanosecond reading of the timer's own clock, the run length,
// percentiles, resident memory, and hooks that measure each processed second and hand it to
// the cue players as the main window does.

#include "engine/timer_loop.h"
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

// CLOCK_BOOTTIME, the clock SystemClock reads, at full resolution.
inline qint64 bootNs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ZENRIK_BENCH_SECONDS shortens the runs while developing; 60 s otherwise.
inline int runSeconds()
{
    const QByteArray value = qgetenv("ZENRIK_BENCH_SECONDS");
    bool ok = false;
    const int seconds = value.toInt(&ok);
    return ok && seconds > 0 ? seconds : 60;
}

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

inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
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

// Measures how late each processed second is, from the boundary the loop aims at (the base
// read at START plus whole seconds), then plays its cue. beforeCue runs just before a second
// that has a cue, with that second's boundary in nanoseconds.
class MeasuringHooks final : public TimerHooks
{
public:
    MeasuringHooks(const TimerState &state, CuePlayer &player) : state_(state), player_(player) {}

    void start(qint64 baseMs) { baseNs_ = baseMs * 1000000; }
    // The base the boundaries are counted from, in nanoseconds.
    qint64 startNs() const { return baseNs_; }

    void showTime(const QString &) override
    {
        lateMs.push_back(double(bootNs() - boundaryNs()) / 1e6);
    }
    void dialStep() override {}
    bool progressShown() const override { return false; }
    void playCount(qint32 position) override
    {
        announce(position, false);
        player_.PlayCount(position);
    }
    void playCountSecOpt(qint32 position) override
    {
        announce(position, true);
        player_.PlayCountSecOpt(position);
    }
    void nextSecond(qint32 position, qint64 boundaryMs) override
    {
        player_.prepare(position, boundaryMs);
    }
    qint64 cueLeadMs(qint32 position) const override { return player_.cueLeadMs(position); }
    bool playCountAhead(qint32 position, qint64 boundaryMs) override
    {
        // A cue placed on its boundary ahead of time is announced with that boundary.
        const bool handed = player_.playAhead(position, boundaryMs);
        if (handed && beforeCue)
            beforeCue(boundaryMs * 1000000);
        return handed;
    }
    void cueWithdrawn(qint64 boundaryMs) override { player_.withdrawAhead(boundaryMs); }

    std::vector<double> lateMs;
    std::function<void(qint64 boundaryNs)> beforeCue;

private:
    qint64 boundaryNs() const { return baseNs_ + qint64(state_.elapsedSec) * 1000000000; }
    void announce(qint32 position, bool secOptPlayer)
    {
        if (beforeCue &&
            scheduledSlot(position, state_.intervalSec, state_.secOpt, secOptPlayer) >= 0)
            beforeCue(boundaryNs());
    }

    const TimerState &state_;
    CuePlayer &player_;
    qint64 baseNs_ = 0;
};

inline void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace bench
