// The libpulse output on a private PulseAudio and on a private pipewire-pulse, each with a null
// sink: groups of four beeps one second apart, as a timer's count-down plays them. Prints, for
// each server:
//   <prefix>_wakeups_per_group   voluntary context switches of this process per group (its
//                                main thread's four sleeps to the boundaries included)
//   <prefix>_server_cpu_ms_per_group  CPU time of the server's processes per group (schedstat:
//                                see process_cpu.h)
//   <prefix>_cue_latency_median_ms / _p99_ms  from a beep's boundary to the moment the sink
//                                plays its first sample (the sink's monitor, laid on the sink's
//                                pace, and the sink's latency). Each beep is written on the read
//                                index at its boundary, as the driver does without placing ahead.
// The wake-ups and the CPU are measured without a recorder; the latency in separate groups with
// a libpulse recording of the monitor in this process. Each group opens the output, waits for
// the sound to flow, plays and closes. ZENRIK_BENCH_GROUPS sets the groups (5).
#include "bench_common.h"
#include "output_events_recorder.h"
#include "process_cpu.h"
#include "recorded_sound.h"
#include "sound/pulse_output.h"
#include "sound/sound_format.h"
#include "sound_servers.h"
#include "tone_group.h"
#include "wake_ups.h"

#include <QByteArray>
#include <QCoreApplication>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace sound_servers;

namespace {

constexpr int beepMs = 100;

using tone_group::monotonicNs;

int groups()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZENRIK_BENCH_GROUPS", &ok);
    return ok && n > 0 ? n : 5;
}

// The sink's monitor recorded in this process. A sample's time on the monotonic clock is laid on
// the sink's pace: the earliest line, at the sink's rate, through the reads of the quarter second
// around it. A read comes as late as the end of the sink's block that it ends in (the monitor
// delivers in fragments of 10 ms), so the read alone would put a sample up to a block late; and a
// null sink may render far ahead after it woke, so no one line through all reads fits. The
// recording is open over all the groups, so the sink stays awake through them. A sample is heard
// the sink's latency after it is rendered; the server says that latency while a group plays.
class MonitorClock
{
public:
    explicit MonitorClock(const QString &server)
    {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zenrik bench monitor");
        pa_context_set_state_callback(
            context_,
            [](pa_context *, void *l) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0);
            },
            loop_);
        pa_context_connect(context_, server.toUtf8().constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            const pa_sample_spec spec{PA_SAMPLE_S16NE, quint32(outputRate), 2};
            stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
            pa_stream_set_read_callback(stream_, readable, this);
            pa_buffer_attr attr{};
            attr.maxlength = quint32(-1);
            attr.fragsize = quint32(outputRate / 100 * 4);
            pa_stream_connect_record(stream_, "zenrik_null.monitor", &attr,
                                     PA_STREAM_ADJUST_LATENCY);
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~MonitorClock()
    {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    // The sink's configured latency now, in microseconds (-1 when the server does not say): what
    // it renders ahead of what it plays, so a sample laid on its pace is heard that much later.
    qint64 sinkLatencyUs()
    {
        struct Query
        {
            pa_threaded_mainloop *loop;
            qint64 us = -1;
            bool done = false;
        } query{loop_};
        pa_threaded_mainloop_lock(loop_);
        pa_operation *op = pa_context_get_sink_info_by_name(
            context_, "zenrik_null",
            [](pa_context *, const pa_sink_info *info, int eol, void *q) {
                auto *asked = static_cast<Query *>(q);
                if (info && eol == 0)
                    asked->us = qint64(info->configured_latency);
                if (eol != 0) {
                    asked->done = true;
                    pa_threaded_mainloop_signal(asked->loop, 0);
                }
            },
            &query);
        if (op) {
            while (!query.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(loop_);
            pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(loop_);
        return query.us;
    }

    // The monotonic times of the beeps' first samples, in nanoseconds: loud after 200 ms quiet.
    std::vector<qint64> onsetsNs()
    {
        pa_threaded_mainloop_lock(loop_);
        const std::vector<recorded_sound::Arrival> reads = reads_;
        const std::vector<qint16> left = left_;
        pa_threaded_mainloop_unlock(loop_);
        std::vector<qint64> found;
        for (qint64 frame : recorded_sound::onsets(left, {1000, 1, outputRate / 5}))
            found.push_back(recorded_sound::paceNs(reads, frame, outputRate / 4));
        return found;
    }

private:
    static void readable(pa_stream *stream, size_t, void *self)
    {
        auto *clock = static_cast<MonitorClock *>(self);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0)
                break;
            const size_t frames = bytes / 4;
            for (size_t i = 0; i < frames; ++i)
                clock->left_.push_back(data ? static_cast<const qint16 *>(data)[2 * i] : 0);
            pa_stream_drop(stream);
            clock->reads_.push_back({monotonicNs(), qint64(clock->left_.size())});
        }
    }

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    std::vector<qint16> left_;
    std::vector<recorded_sound::Arrival> reads_;
};

// One group: four beeps a second apart, each written at its boundary; returns the boundaries.
std::vector<qint64> playGroup(PulseOutput &output, tone_group::ToneSource &source)
{
    return tone_group::playGroup(output, source, monotonicNs() + 500000000, 4, beepMs);
}

bool openAndFlow(PulseOutput &output, tone_group::ToneSource &source, OutputEventsRecorder &events)
{
    QString why;
    if (!output.open(source, events, &why)) {
        std::fprintf(stderr, "pulse_output_bench: %s\n", qPrintable(why));
        return false;
    }
    return events.waitFlowing(std::chrono::seconds(5));
}

// Closes the output after a group and says on stderr whether it was lost meanwhile.
void closeAfterGroup(PulseOutput &output, const OutputEventsRecorder &events)
{
    output.close();
    for (const QString &why : events.lostReasons())
        std::fprintf(stderr, "pulse_output_bench: output lost: %s\n", qPrintable(why));
}

void runOn(Kind kind, const QString &prefix)
{
    std::unique_ptr<SoundServer> server = makeServer(kind);
    QString why;
    if (!server->startIfInstalled(&why)) {
        std::fprintf(stderr, "pulse_output_bench: no %s server: %s\n", kindName(kind),
                     qPrintable(why));
        return;
    }
    server->pointPulseHere();
    const std::vector<pid_t> tree = server->processTree();
    const std::vector<qint64> serverPids(tree.begin(), tree.end());
    PulseOutput output;
    if (!output.connect(&why)) {
        std::fprintf(stderr, "pulse_output_bench: %s\n", qPrintable(why));
        return;
    }
    const int n = groups();

    // Wake-ups and server CPU, with nothing else on the server.
    std::vector<double> wakeUps, serverCpu;
    for (int g = 0; g < n; ++g) {
        tone_group::ToneSource source;
        OutputEventsRecorder events;
        const qint64 switches = voluntarySwitches();
        const double cpuSeconds = bench::processesCpuSeconds(serverPids);
        if (!openAndFlow(output, source, events))
            return;
        playGroup(output, source);
        closeAfterGroup(output, events);
        wakeUps.push_back(double(voluntarySwitches() - switches));
        serverCpu.push_back((bench::processesCpuSeconds(serverPids) - cpuSeconds) * 1000.0);
        usleep(300000);
    }
    std::sort(wakeUps.begin(), wakeUps.end());
    std::sort(serverCpu.begin(), serverCpu.end());
    bench::print(qPrintable(prefix + QStringLiteral("_wakeups_per_group")),
                 bench::percentile(wakeUps, 50), "count");
    bench::print(qPrintable(prefix + QStringLiteral("_server_cpu_ms_per_group")),
                 bench::percentile(serverCpu, 50), "ms");

    // Latency from each boundary to the sink, recorded.
    std::vector<double> latencies;
    {
        MonitorClock monitor(server->pulseServer());
        // A fresh PulseAudio sink's monitor delivers its first samples about 1.9 s late.
        usleep(2500000);
        std::vector<qint64> boundaries, sinkLatenciesUs;
        for (int g = 0; g < n; ++g) {
            tone_group::ToneSource source;
            OutputEventsRecorder events;
            if (!openAndFlow(output, source, events))
                return;
            const std::vector<qint64> group = playGroup(output, source);
            boundaries.insert(boundaries.end(), group.begin(), group.end());
            // Asked after the group's last beep has played, while the output's stream (whose
            // latency the sink takes) is still open.
            const qint64 us = std::max<qint64>(0, monitor.sinkLatencyUs());
            sinkLatenciesUs.insert(sinkLatenciesUs.end(), group.size(), us);
            closeAfterGroup(output, events);
            usleep(300000);
        }
        usleep(300000);
        const std::vector<qint64> onsets = monitor.onsetsNs();
        if (onsets.size() != boundaries.size()) {
            std::fprintf(stderr, "pulse_output_bench: %zu beeps heard of %zu\n", onsets.size(),
                         boundaries.size());
            return;
        }
        for (size_t i = 0; i < onsets.size(); ++i)
            latencies.push_back(double(onsets[i] + sinkLatenciesUs[i] * 1000 - boundaries[i]) /
                                1e6);
    }
    bench::print(qPrintable(prefix + QStringLiteral("_cue_latency_median_ms")),
                 bench::percentile(latencies, 50), "ms");
    bench::print(qPrintable(prefix + QStringLiteral("_cue_latency_p99_ms")),
                 bench::percentile(latencies, 99), "ms");
    server->forget();
    qunsetenv("PULSE_SERVER");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    runOn(Kind::PulseAudio, QStringLiteral("pulse_output"));
    runOn(Kind::PipeWirePulse, QStringLiteral("pwpulse_output"));
    return 0;
}
