// The timer run as the program does it, for 60 s of real time: how late each processed second
// comes after its boundary, and what the whole process costs in CPU time meanwhile. Interval 3
// with every cue a beep, so a cue sounds every second.
#include "bench_common.h"
#include "engine/clock.h"
#include "engine/timer_loop.h"
#include "sound/desktop_sound_devices.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time this thread has run, in seconds, to the nanosecond where the kernel tells it
// (the tick-sampled rusage figures are too coarse for a thread that runs microseconds at a time).
double threadCpuSeconds()
{
    if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long ns = 0;
        const int read = std::fscanf(f, "%llu", &ns);
        std::fclose(f);
        if (read == 1)
            return double(ns) / 1e9;
    }
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The machine's own price of waking a thread 100 times a second, as SDL's audio thread does
// for 10 ms buffers: the floor under run_cpu_percent on this machine.
double hundredHertzWakeCpuPercent()
{
    const double cpuStart = threadCpuSeconds();
    const qint64 wallStart = bench::bootNs();
    const timespec tenMs{0, 10000000};
    for (int i = 0; i < 1000; ++i)
        nanosleep(&tenMs, nullptr);
    return 100.0 * (threadCpuSeconds() - cpuStart) / (double(bench::bootNs() - wallStart) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    bench::useDummyAudioUnlessSet();
    QCoreApplication app(argc, argv);
    const int seconds = bench::runSeconds();

    SystemClock clock;
    DesktopSoundDevices devices(&clock);
    if (!bench::openDevices(devices, "tick_bench"))
        return 1;
    TimerState state;
    state.flagTimer = true;
    state.intervalSec = 3;
    state.secOpt = 0;
    CueSlotTable table; // every slot a beep
    CuePlayer player(state, table, devices);
    bench::MeasuringDisplay display(state);
    TimerLoop loop(state, clock, display, player);

    const double cpuStart = cpuSeconds();
    const qint64 wallStart = bench::bootNs();
    display.start(clock.nowMs());
    loop.begin();
    QTimer::singleShot(seconds * 1000 + 500, &app, [&] {
        state.flagTimer = false;
        loop.end();
        app.quit();
    });
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = double(bench::bootNs() - wallStart) / 1e9;

    std::fprintf(stderr, "tick_bench: %zu seconds processed over %.1f s\n", display.lateMs.size(),
                 wall);
    bench::print("tick_lateness_p99_ms", bench::percentile(display.lateMs, 99), "ms");
    bench::print("tick_lateness_max_ms", bench::maxOf(display.lateMs), "ms");
    // A cue every second: the output opens and closes around each one.
    bench::print("every_second_cpu_percent", 100.0 * cpu / wall, "%");
    bench::print("wake_100hz_cpu_percent", hundredHertzWakeCpuPercent(), "%");
    return display.lateMs.size() + 1 >= size_t(seconds) ? 0 : 1;
}
