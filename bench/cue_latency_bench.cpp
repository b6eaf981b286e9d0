// How long a cue takes to reach the output: from the second boundary to the first loud sample
// that the mixer hands to the device (seen in its post-mix hook), over a run of 60 s with
// interval 3, so every second has a cue, and every cue of one kind: cue_latency_bench beep |
// wave | midi. The output opens a lead time before each cue and closes after it, so a cue that
// had to wait for its open counts that wait. The Wave and MIDI fixtures are loud from their first
// sample; the MIDI file is opened before the run, as choosing it in the option panel does. After
// the MIDI run it also reports the resident memory (midi_rss_mb).
//
// On a sound server that speaks the PulseAudio protocol: cue_latency_bench KIND monitor [FIGURE]
// measures from the boundary to the null sink's monitor with the sink kept awake by the
// recording, over a run of interval 10 (cues at 7, 8, 9 and 10 of each ten seconds), and prints
// FIGURE (pulse_cue_latency_p99_ms_KIND unless given). The wave run there plays a long quiet Wave
// at 7, beeps over it at 8 and 9, and a loud Wave that cuts it off at 10, so three of its four
// cues are mixed into a sound that is still playing. cue_latency_bench beep suspend measures the
// first cues after the sink has suspended (see firstCueAfterSuspend).
#include "audio_fixtures.h"
#include "bench_common.h"
#include "engine/clock.h"
#include "engine/timer_loop.h"
#include "recorded_sound.h"
#include "sound/desktop_sound_devices.h"
#include "sound/output_lifecycle.h"
#include "sound/sound_choice.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int loud = 256;

// Lives on the audio thread: catches the first loud sample after a cue was announced. A cue
// announced while the previous sound still sounds cannot be told apart from it and is counted
// as an overlap instead of a latency.
struct LatencyProbe
{
    std::atomic<qint64> pendingBoundaryNs{-1};
    std::mutex mutex;
    std::vector<double> latencyMs;
    int overlaps = 0;
    int missed = 0;
    bool previousLoud = false;

    void announce(qint64 boundaryNs)
    {
        if (pendingBoundaryNs.exchange(boundaryNs) >= 0) {
            std::lock_guard lock(mutex);
            ++missed;
        }
    }

    void observe(const qint16 *samples, int count)
    {
        const qint64 mixedNs = bench::bootNs();
        int firstLoud = -1;
        for (int i = 0; i < count; ++i) {
            if (std::abs(samples[i]) >= loud) {
                firstLoud = i;
                break;
            }
        }
        const bool continuing = previousLoud;
        previousLoud = firstLoud >= 0;
        if (firstLoud < 0)
            return;
        const qint64 boundary = pendingBoundaryNs.load();
        if (boundary < 0)
            return;
        std::lock_guard lock(mutex);
        if (continuing) {
            ++overlaps;
            pendingBoundaryNs = -1;
            return;
        }
        const qint64 sampleNs = mixedNs + qint64(firstLoud / 2) * 1000000000 / outputRate;
        latencyMs.push_back(double(sampleNs - boundary) / 1e6);
        pendingBoundaryNs = -1;
    }
};

// The level of the long quiet Wave of the monitor's wave run: a square wave, so alone it holds
// exactly plus or minus this on the sink, and any other sound mixed into it shows as samples off
// that level.
constexpr qint16 quietLevel = 1500;

// The null sink's monitor, read from parecord on a thread of its own; each chunk keeps the time
// it arrived, so every sample can be placed on the clock. The null sink renders ahead by its
// configured latency (the lowest that its streams ask for; the recording's own 5 ms among them)
// and hands each rendered block to the monitor at once, so the last sample of a chunk is played
// that long after the chunk arrived: the sink's configured latency is asked of the server once a
// second while the recording runs, and added.
class MonitorProbe
{
public:
    // The sound's lowest level the onsets take for a sound; a sample within that of the quiet
    // Wave's level is that Wave's alone (the null sink neither resamples nor changes the volume).
    static constexpr int tolerance = loud;
    // The pieces around a frame that lay it on the sink's pace: a quarter of a second each way.
    static constexpr qint64 paceFrames = outputRate / 4;

    // Records for the given seconds, then parecord ends by itself.
    bool start(double seconds)
    {
        const QByteArray command = "exec timeout -s INT " + QByteArray::number(seconds, 'f', 2) +
                                   " parecord --device=zenrik_null.monitor --raw --format=s16le "
                                   "--rate=" +
                                   QByteArray::number(outputRate) +
                                   " --channels=2 --latency-msec=5";
        pipe_ = popen(command.constData(), "r");
        if (!pipe_)
            return false;
        latencyThread_ = std::thread([this, seconds] {
            // Asked half-way between the run's seconds (alignTo), so that pactl's talk with the
            // server never meets a cue.
            const qint64 endNs = bench::bootNs() + qint64(seconds * 1e9);
            while (phaseNs_ < 0 && bench::bootNs() < endNs)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (qint64 at = phaseNs_ + 500000000; at < endNs; at += 1000000000) {
                const timespec ts{time_t(at / 1000000000), long(at % 1000000000)};
                clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &ts, nullptr);
                const qint64 us = configuredSinkLatencyUs();
                if (us >= 0) {
                    std::lock_guard lock(mutex_);
                    latencies_.push_back({bench::bootNs(), us});
                }
            }
        });
        thread_ = std::thread([this] {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe_)) > 0) {
                const qint64 now = bench::bootNs();
                std::lock_guard lock(mutex_);
                chunks_.push_back({now, QByteArray(buffer, int(n))});
            }
        });
        return true;
    }
    // The run's seconds fall on this boot-clock time, give or take whole seconds.
    void alignTo(qint64 ns) { phaseNs_ = ns; }
    // Waits for the recording's end.
    void stop()
    {
        if (!pipe_)
            return;
        thread_.join();
        latencyThread_.join();
        pclose(pipe_);
        pipe_ = nullptr;
    }

    // Where on the clock the recording begins (its first sample), in nanoseconds; -1 when
    // nothing arrived.
    qint64 recordedFromNs() const
    {
        std::lock_guard lock(mutex_);
        if (chunks_.empty())
            return -1;
        const Chunk &first = chunks_.front();
        return first.arrivedNs - qint64(first.bytes.size() / 4) * 1000000000 / outputRate;
    }

    // The times of the sounds' onsets, in nanoseconds: a loud sample after at least 200 ms of
    // quiet, or a sample off the quiet Wave's level (another sound mixed into it, or one that
    // took its place) after at least 200 ms without one. On an awake sink (steady) a frame is
    // laid on the sink's pace through the pieces around it; otherwise (a sink that has just
    // woken renders in bursts) by the piece that brought it, which can be up to a block of the
    // sink's late.
    std::vector<qint64> onsetsNs(bool steady = false) const
    {
        QByteArray all;
        std::vector<recorded_sound::Arrival> arrivals;
        {
            std::lock_guard lock(mutex_);
            for (const Chunk &c : chunks_) {
                all += c.bytes;
                arrivals.push_back({c.arrivedNs, qint64(all.size() / 4)});
            }
        }
        const recorded_sound::SoundRule rule{loud, 1, outputRate / 5, quietLevel, tolerance};
        std::vector<qint64> found;
        for (qint64 frame : recorded_sound::onsets(recorded_sound::loudestChannel(all), rule)) {
            const qint64 arrived = steady ? recorded_sound::paceNs(arrivals, frame, paceFrames)
                                          : recorded_sound::arrivalNs(arrivals, frame);
            std::lock_guard lock(mutex_);
            found.push_back(arrived + latencyNsAt(arrived));
        }
        return found;
    }

private:
    struct Chunk
    {
        qint64 arrivedNs;
        QByteArray bytes;
    };
    struct Latency
    {
        qint64 atNs;
        qint64 us;
    };

    // The sink's configured latency, from "Latency: N usec, configured M usec" (-1 if unknown).
    static qint64 configuredSinkLatencyUs()
    {
        FILE *p = popen("pactl list sinks 2>/dev/null", "r");
        if (!p)
            return -1;
        qint64 us = -1;
        char line[512];
        while (fgets(line, sizeof line, p)) {
            const char *at = std::strstr(line, "configured ");
            if (std::strstr(line, "Latency:") && at)
                us = std::atoll(at + std::strlen("configured "));
        }
        pclose(p);
        return us;
    }
    // The configured latency last asked before `ns` (the first one asked, for a chunk before it).
    qint64 latencyNsAt(qint64 ns) const
    {
        qint64 us = latencies_.empty() ? 0 : latencies_.front().us;
        for (const Latency &l : latencies_) {
            if (l.atNs > ns)
                break;
            us = l.us;
        }
        return us * 1000;
    }

    FILE *pipe_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_;
    std::thread latencyThread_;
    std::atomic<qint64> phaseNs_{-1};
    std::vector<Latency> latencies_;
};

// The sink's state (RUNNING, IDLE or SUSPENDED), asked of the server as pactl does.
QByteArray sinkState()
{
    FILE *p = popen("pactl list sinks short 2>/dev/null", "r");
    if (!p)
        return {};
    char line[512] = {};
    const bool read = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    if (!read)
        return {};
    const QList<QByteArray> fields = QByteArray(line).trimmed().split('\t');
    return fields.size() > 4 ? fields[4] : QByteArray();
}

// The first cue after the sink has suspended, heard on its monitor. Recording the monitor keeps
// the sink awake, so it is recorded only from the moment the program's output has opened (the
// output's first mix, which has already woken the sink) for 1.5 s, the first cue of a group and
// the next. A run of interval 10 has cue groups at 7-10, 17-20, ...; the server's sink suspends
// in the gaps. Each first cue is taken apart: the open, the output's first mix, the cue's mix,
// and the sink's monitor.
int firstCueAfterSuspend(QCoreApplication &app, int seconds)
{
    SystemClock clock;
    DesktopSoundDevices devices(&clock);
    if (!bench::openDevices(devices, "cue_latency_bench"))
        return 1;

    // The sink's state, every half second, on a thread of its own (pactl takes a few ms).
    struct StateSample
    {
        qint64 atNs;
        bool suspended;
    };
    std::mutex stateMutex;
    std::vector<StateSample> states;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            const qint64 at = bench::bootNs();
            const bool suspended = sinkState() == "SUSPENDED";
            {
                std::lock_guard lock(stateMutex);
                states.push_back({at, suspended});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });

    // The output's first mix after a pause starts a recording of the monitor.
    std::mutex openMutex;
    std::condition_variable openSeen;
    std::vector<qint64> firstMixNs;
    size_t recorded = 0;
    qint64 lastMixNs = -1;
    std::vector<std::unique_ptr<MonitorProbe>> recordings;
    std::atomic<qint64> runStartNs{-1};
    std::thread recorder([&] {
        std::unique_lock lock(openMutex);
        for (;;) {
            openSeen.wait(lock, [&] { return done || recorded < firstMixNs.size(); });
            if (recorded >= firstMixNs.size())
                return;
            ++recorded;
            lock.unlock();
            auto probe = std::make_unique<MonitorProbe>();
            probe->alignTo(runStartNs);
            if (probe->start(3.8))
                probe->stop();
            lock.lock();
            recordings.push_back(std::move(probe));
        }
    });

    struct Mixed
    {
        qint64 boundaryNs;
        qint64 mixedNs;
    };
    std::atomic<qint64> pending{-1};
    std::vector<Mixed> mixedAt;
    devices.setPostMixObserver([&](const qint16 *samples, int count) {
        const qint64 now = bench::bootNs();
        // The mixer can stall for two seconds just after the sink woke: only a pause longer
        // than that is a new open.
        if (lastMixNs < 0 || now - lastMixNs > 3000000000) {
            std::lock_guard lock(openMutex);
            firstMixNs.push_back(now);
            openSeen.notify_all();
        }
        lastMixNs = now;
        // The first loud buffer after a cue was announced is that cue's, even where the mixer
        // runs in bursts after the sink woke.
        const qint64 boundary = pending.load();
        if (boundary < 0)
            return;
        for (int i = 0; i < count; ++i) {
            if (std::abs(samples[i]) >= loud) {
                std::lock_guard lock(openMutex);
                mixedAt.push_back({boundary, now + qint64(i / 2) * 1000000000 / outputRate});
                pending = -1;
                return;
            }
        }
    });

    CueSlotTable table;
    TimerState state;
    state.flagTimer = true;
    state.intervalSec = 10;
    state.secOpt = 0;
    bench::MeasuringDisplay display(state);
    bench::AnnouncingCuePlayer player(state, table, devices, display);
    std::vector<qint64> firsts; // the boundaries of the first cue of each group
    qint64 previous = -1;
    player.beforeCue = [&](qint64 boundaryNs) {
        pending = boundaryNs;
        if (previous < 0 || boundaryNs - previous > 2000000000)
            firsts.push_back(boundaryNs);
        previous = boundaryNs;
    };
    TimerLoop loop(state, clock, display, player);
    display.start(clock.nowMs());
    runStartNs = display.startNs();
    loop.begin();
    QTimer::singleShot(seconds * 1000 + 500, &app, [&] {
        state.flagTimer = false;
        loop.end();
        app.quit();
    });
    app.exec();
    devices.setPostMixObserver(nullptr);
    {
        std::lock_guard lock(openMutex);
        done = true;
        openSeen.notify_all();
    }
    recorder.join();
    watcher.join();

    // Each group on its own line, on the clock of its first boundary: what the sink's wake-up
    // does to the cues is plain there (the mixer can stall for the sink's queue, a cue can be
    // replaced by the next one on its channel before it was mixed).
    std::vector<double> heardMs, openMs, firstMixMs, recordedFromMs;
    const std::vector<double> opens = devices.openDurationsMs(); // the start-up check first
    size_t groupsHeard = 0;
    for (size_t g = 0; g < firsts.size(); ++g) {
        const qint64 boundary = firsts[g];
        const qint64 openAt = boundary - devices.openLeadMs() * 1000000;
        // Only a group whose sink was suspended within the last 1.5 s before its open.
        bool suspended = false;
        for (const StateSample &s : states) {
            if (s.atNs < openAt && s.atNs > openAt - 1500000000)
                suspended = s.suspended;
        }
        size_t m = 0;
        while (m < firstMixNs.size() && firstMixNs[m] < openAt)
            ++m;
        if (!suspended || m >= recordings.size() || firstMixNs[m] > boundary + 500000000) {
            std::fprintf(stderr, "cue_latency_bench suspend: group %zu left out (%s)\n", g,
                         suspended ? "no recording" : "the sink was not suspended");
            continue;
        }
        const MonitorProbe &rec = *recordings[m];
        const auto at = [boundary](qint64 ns) { return double(ns - boundary) / 1e6; };
        QByteArray mixes, heard;
        for (const Mixed &x : mixedAt) {
            if (x.boundaryNs >= boundary && x.boundaryNs < boundary + 4000000000)
                mixes += QByteArray::number(at(x.boundaryNs), 'f', 0) + "->" +
                         QByteArray::number(at(x.mixedNs), 'f', 1) + " ";
        }
        // The first sound on the sink after the boundary; the recording must hold quiet before
        // it, or it began in the middle of a cue.
        qint64 first = -1;
        for (qint64 onset : rec.onsetsNs()) {
            heard += QByteArray::number(at(onset), 'f', 1) + " ";
            if (first < 0 && onset >= boundary)
                first = onset;
        }
        std::fprintf(stderr,
                     "cue_latency_bench suspend: group %zu (ms from its first boundary): open "
                     "requested %.0f, took %.1f, first mix %+.1f, recording from %+.1f; cues "
                     "mixed (boundary->mix) %s; sounds on the sink %s\n",
                     g, at(openAt), m + 1 < opens.size() ? opens[m + 1] : -1.0, at(firstMixNs[m]),
                     at(rec.recordedFromNs()), mixes.constData(), heard.constData());
        if (first < 0 || first - rec.recordedFromNs() < 10000000)
            continue;
        ++groupsHeard;
        heardMs.push_back(at(first));
        if (m + 1 < opens.size())
            openMs.push_back(opens[m + 1]);
        firstMixMs.push_back(at(firstMixNs[m]) - at(openAt));
        recordedFromMs.push_back(at(rec.recordedFromNs()));
    }
    std::fprintf(stderr,
                 "cue_latency_bench suspend: %zu of %zu groups after a suspended sink heard; first "
                 "boundary to the first sound on the sink median %.1f ms, max %.1f; the open "
                 "%.1f / %.1f ms (median / max), its request to the output's first mix %.1f / "
                 "%.1f ms, the monitor's first sample %.1f / %.1f ms after the boundary\n",
                 groupsHeard, firsts.size(), bench::percentile(heardMs, 50), bench::maxOf(heardMs),
                 bench::percentile(openMs, 50), bench::maxOf(openMs),
                 bench::percentile(firstMixMs, 50), bench::maxOf(firstMixMs),
                 bench::percentile(recordedFromMs, 50), bench::maxOf(recordedFromMs));
    std::fprintf(stderr,
                 "cue_latency_bench suspend: %d opens of the output in the run (the start-up "
                 "check and %zu groups)\n",
                 devices.openCount(), firsts.size());
    bench::print("pulse_first_cue_after_suspend_ms", bench::percentile(heardMs, 99), "ms");
    return groupsHeard > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bench::useDummyAudioUnlessSet();
    QCoreApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("beep");
    if (kind != "beep" && kind != "wave" && kind != "midi") {
        std::fprintf(stderr,
                     "usage: cue_latency_bench beep|wave|midi [monitor [FIGURE] | suspend]\n");
        return 2;
    }
    const int seconds = bench::runSeconds();
    if (argc > 2 && qstrcmp(argv[2], "suspend") == 0)
        return firstCueAfterSuspend(app, seconds);
    const bool monitor = argc > 2 && qstrcmp(argv[2], "monitor") == 0;

    SystemClock clock;
    DesktopSoundDevices devices(&clock);
    if (!bench::openDevices(devices, "cue_latency_bench"))
        return 1;
    // From after the start-up check (which can take seconds) to past the run's last cue.
    MonitorProbe sink;
    if (monitor && !sink.start(seconds + 3)) {
        std::fprintf(stderr, "cue_latency_bench: parecord did not start\n");
        return 1;
    }

    QTemporaryDir dir;
    CueSlotTable table;
    if (kind == "wave") {
        const QString path = dir.filePath("cue.wav");
        audio_fixtures::writeFile(path,
                                  audio_fixtures::wavFile(audio_fixtures::squareWave(100, 12000)));
        table.soundKind.fill(Wave);
        table.soundFile.fill(path);
        if (monitor) {
            // At 7 a Wave that would last to 10.5 (slot 3), beeps over it at 8 and 9 (slots 2 and
            // 1), and at 10 the loud Wave, which cuts it off (slot 0).
            const QString longPath = dir.filePath("long.wav");
            audio_fixtures::writeFile(
                longPath, audio_fixtures::wavFile(audio_fixtures::squareWave(3500, quietLevel)));
            table.soundFile[3] = longPath;
            table.soundKind[2] = Beep;
            table.soundKind[1] = Beep;
        }
        chooseSoundFile(devices, table.soundFile[0], SoundKind::Wave);
        chooseSoundFile(devices, table.soundFile[3], SoundKind::Wave);
        devices.waitUntilPrepared();
    } else if (kind == "midi") {
        const QString path = dir.filePath("cue.mid");
        audio_fixtures::writeFile(path, audio_fixtures::midiFile(150, 72));
        table.soundKind.fill(Midi);
        table.soundFile.fill(path);
        devices.midiClose();
        devices.midiOpen(path);
    }

    LatencyProbe probe;
    devices.setPostMixObserver(
        [&probe](const qint16 *samples, int count) { probe.observe(samples, count); });

    TimerState state;
    state.flagTimer = true;
    state.intervalSec = monitor ? 10 : 3;
    state.secOpt = 0;
    bench::MeasuringDisplay display(state);
    bench::AnnouncingCuePlayer player(state, table, devices, display);
    std::vector<qint64> boundaries;
    player.beforeCue = [&probe, &boundaries](qint64 boundaryNs) {
        probe.announce(boundaryNs);
        boundaries.push_back(boundaryNs);
    };
    TimerLoop loop(state, clock, display, player);

    display.start(clock.nowMs());
    sink.alignTo(display.startNs());
    loop.begin();
    QTimer::singleShot(seconds * 1000 + 500, &app, [&] {
        state.flagTimer = false;
        loop.end();
        app.quit();
    });
    app.exec();
    devices.setPostMixObserver(nullptr);

    if (monitor) {
        sink.stop();
        // Each boundary's cue is the first onset within half a second after it.
        // The recording keeps the sink awake all through the run.
        const std::vector<qint64> onsets = sink.onsetsNs(true);
        std::vector<double> latencies, overPlaying;
        size_t next = 0;
        for (size_t b = 0; b < boundaries.size(); ++b) {
            while (next < onsets.size() && onsets[next] < boundaries[b])
                ++next;
            if (next >= onsets.size() || onsets[next] - boundaries[b] >= 500000000)
                continue;
            const double ms = double(onsets[next] - boundaries[b]) / 1e6;
            latencies.push_back(ms);
            // In the wave run, the cues at 8, 9 and 10 of each ten seconds sound over the long
            // Wave of 7.
            const qint64 position = (boundaries[b] - display.startNs()) / 1000000000 % 10;
            if (kind == "wave" && position != 7)
                overPlaying.push_back(ms);
        }
        std::fprintf(stderr,
                     "cue_latency_bench %s monitor (%s): %zu of %zu cues heard on the sink, "
                     "median %.1f ms, max %.1f ms\n",
                     qPrintable(kind), qPrintable(devices.outputName()), latencies.size(),
                     boundaries.size(), bench::percentile(latencies, 50), bench::maxOf(latencies));
        if (!overPlaying.empty())
            std::fprintf(stderr,
                         "cue_latency_bench wave monitor: %zu cues over the still-playing Wave, "
                         "median %.1f ms, max %.1f ms\n",
                         overPlaying.size(), bench::percentile(overPlaying, 50),
                         bench::maxOf(overPlaying));
        const QByteArray figure =
            argc > 3 ? QByteArray(argv[3]) : "pulse_cue_latency_p99_ms_" + kind.toLatin1();
        bench::print(figure.constData(), bench::percentile(latencies, 99), "ms");
        return latencies.size() == boundaries.size() ? 0 : 1;
    }

    std::vector<double> latencies;
    {
        std::lock_guard lock(probe.mutex);
        latencies = probe.latencyMs;
    }
    std::fprintf(stderr,
                 "cue_latency_bench %s: %zu cues measured, median %.1f ms, max %.1f ms, %d "
                 "overlapping, %d never heard\n",
                 qPrintable(kind), latencies.size(), bench::percentile(latencies, 50),
                 bench::maxOf(latencies), probe.overlaps, probe.missed);
    const QByteArray name = "cue_latency_p99_ms_" + kind.toLatin1();
    bench::print(name.constData(), bench::percentile(latencies, 99), "ms");
    // Every cue of the run opened the output a lead time before its boundary; what the opens
    // themselves took, for the kind's run.
    const std::vector<double> opens = devices.openDurationsMs();
    std::fprintf(stderr, "cue_latency_bench %s: %zu opens, median %.2f ms, max %.2f ms\n",
                 qPrintable(kind), opens.size(), bench::percentile(opens, 50), bench::maxOf(opens));
    if (kind == "beep")
        bench::print("output_open_ms_p99", bench::percentile(opens, 99), "ms");
    if (kind == "midi")
        bench::print("midi_rss_mb", bench::residentMb(), "MB");
    const bool complete = latencies.size() + 1 >= size_t(seconds) && probe.overlaps == 0;
    return complete ? 0 : 1;
}
