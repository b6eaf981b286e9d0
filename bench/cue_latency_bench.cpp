// How long a cue takes to reach the output: from the second boundary to the first loud sample
// that the mixer hands to the device (seen in its post-mix hook), over a run of 60 s with
// interval 3, so every second has a cue, and every cue of one kind: cue_latency_bench beep |
// wave | midi. The output opens a lead time before each cue and closes after it, so a cue that
// had to wait for its open counts that wait. The Wave and MIDI fixtures are loud from their first
// sample; the MIDI file is opened before the run, as choosing it in the option panel does. After
// the MIDI run it also reports the resident memory.
#include "audio_fixtures.h"
#include "bench_common.h"
#include "engine/clock.h"
#include "sound/sdl_sound_devices.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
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
        const qint64 sampleNs = mixedNs + qint64(firstLoud / 2) * 1000000000 / audio_fixtures::rate;
        latencyMs.push_back(double(sampleNs - boundary) / 1e6);
        pendingBoundaryNs = -1;
    }
};

// The null sink's monitor, read from parecord on a thread of its own; each chunk keeps the time
// it arrived, so every sample can be placed on the clock (the last one of a chunk arrived with
// it, give or take parecord's 5 ms of latency).
class MonitorProbe
{
public:
    // Records for the given seconds, then parecord ends by itself.
    bool start(int seconds)
    {
        const QByteArray command = "exec timeout -s INT " + QByteArray::number(seconds) +
                                   " parecord --device=zenrik_null.monitor --raw --format=s16le "
                                   "--rate=48000 --channels=2 --latency-msec=5";
        pipe_ = popen(command.constData(), "r");
        if (!pipe_)
            return false;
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
    // Waits for the recording's end.
    void stop()
    {
        if (!pipe_)
            return;
        thread_.join();
        pclose(pipe_);
        pipe_ = nullptr;
    }

    // The times of the first loud sample after at least 200 ms of quiet, in nanoseconds.
    std::vector<qint64> onsetsNs() const
    {
        std::vector<qint64> found;
        int quietFrames = 1 << 30;
        QByteArray carry;
        for (const Chunk &c : chunks_) {
            const QByteArray data = carry + c.bytes;
            const int frames = int(data.size() / 4);
            carry = data.mid(frames * 4);
            const auto *samples = reinterpret_cast<const qint16 *>(data.constData());
            for (int f = 0; f < frames; ++f) {
                if (std::abs(samples[f * 2]) >= loud) {
                    if (quietFrames >= audio_fixtures::rate / 5)
                        found.push_back(c.arrivedNs -
                                        qint64(frames - f) * 1000000000 / audio_fixtures::rate);
                    quietFrames = 0;
                } else {
                    ++quietFrames;
                }
            }
        }
        return found;
    }

private:
    struct Chunk
    {
        qint64 arrivedNs;
        QByteArray bytes;
    };
    FILE *pipe_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_;
};

} // namespace

int main(int argc, char **argv)
{
    bench::useDummyAudioUnlessSet();
    QCoreApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("beep");
    if (kind != "beep" && kind != "wave" && kind != "midi") {
        std::fprintf(stderr, "usage: cue_latency_bench beep|wave|midi\n");
        return 2;
    }
    const int seconds = bench::runSeconds();
    const bool monitor = argc > 2 && qstrcmp(argv[2], "monitor") == 0;
    MonitorProbe sink;
    if (monitor && !sink.start(seconds + 2)) {
        std::fprintf(stderr, "cue_latency_bench: parecord did not start\n");
        return 1;
    }

    SystemClock clock;
    SdlSoundDevices devices(&clock);
    if (!bench::openDevices(devices, "cue_latency_bench"))
        return 1;

    QTemporaryDir dir;
    CueSlotTable table;
    if (kind == "wave") {
        const QString path = dir.filePath("cue.wav");
        audio_fixtures::writeFile(path,
                                  audio_fixtures::wavFile(audio_fixtures::squareWave(100, 12000)));
        table.soundKind.fill(Wave);
        table.soundFile.fill(path);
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
    CuePlayer player(state, table, devices);
    bench::MeasuringHooks hooks(state, player);
    std::vector<qint64> boundaries;
    hooks.beforeCue = [&probe, &boundaries](qint64 boundaryNs) {
        probe.announce(boundaryNs);
        boundaries.push_back(boundaryNs);
    };
    TimerLoop loop(state, clock, hooks);

    hooks.start(clock.nowMs());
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
        std::vector<double> latencies;
        size_t next = 0;
        for (qint64 onset : sink.onsetsNs()) {
            while (next + 1 < boundaries.size() && boundaries[next + 1] <= onset)
                ++next;
            if (next < boundaries.size() && onset >= boundaries[next] &&
                onset - boundaries[next] < 500000000)
                latencies.push_back(double(onset - boundaries[next]) / 1e6);
        }
        std::fprintf(stderr,
                     "cue_latency_bench monitor: %zu of %zu cues heard on the sink, median %.1f "
                     "ms, max %.1f ms\n",
                     latencies.size(), boundaries.size(), bench::percentile(latencies, 50),
                     bench::maxOf(latencies));
        bench::print("pulse_cue_latency_p99_ms", bench::percentile(latencies, 99), "ms");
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
        bench::print("rss_mb", bench::residentMb(), "MB");
    const bool complete = latencies.size() + 1 >= size_t(seconds) && probe.overlaps == 0;
    return complete ? 0 : 1;
}
