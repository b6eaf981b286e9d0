// What the program costs while it waits, as a user runs it: the main window with the real
// clock and sound devices, first idle (the window shown, no timer running) for 60 s, then a run
// of 120 s with interval 60, lead time 30 and the beep on all five slots. The idle minute starts
// once the caret has stopped blinking (ten seconds after the window came up). Wake-ups are the
// voluntary and involuntary context switches of all the process's threads, those that have
// ended included (getrusage), less those of the sampling thread itself. Beside them the floor:
// a thread that sleeps to each second.
#include "bench_common.h"
#include "engine/clock.h"
#include "sound/sdl_sound_devices.h"
#include "ui/caret_rest.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"
#include "ui/sound_option_panel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

struct Usage
{
    double cpuSeconds = 0;
    qint64 switches = 0;
};

Usage usage(int who)
{
    rusage u{};
    getrusage(who, &u);
    return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
            qint64(u.ru_nvcsw + u.ru_nivcsw)};
}

// The process's usage less the calling thread's.
Usage othersUsage()
{
    const Usage self = usage(RUSAGE_SELF);
    const Usage thread = usage(RUSAGE_THREAD);
    return {self.cpuSeconds - thread.cpuSeconds, self.switches - thread.switches};
}

void sleepUntilNs(qint64 ns)
{
    const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &ts, nullptr);
}

// A thread that sleeps to each second for the given seconds: its own wake-ups per second.
double oneHertzFloor(int seconds)
{
    double perSecond = 0;
    std::thread t([&] {
        const Usage start = usage(RUSAGE_THREAD);
        const qint64 startNs = bench::bootNs();
        for (int i = 1; i <= seconds; ++i)
            sleepUntilNs(startNs + qint64(i) * 1000000000);
        perSecond = double(usage(RUSAGE_THREAD).switches - start.switches) / seconds;
    });
    t.join();
    return perSecond;
}

// Samples the others' usage at the given moments, from a thread of its own, so the main
// thread's event loop sees nothing of the measurement.
class Sampler
{
public:
    void start(std::vector<qint64> atNs)
    {
        at_ = std::move(atNs);
        samples.resize(at_.size());
        thread_ = std::thread([this] {
            for (size_t i = 0; i < at_.size(); ++i) {
                sleepUntilNs(at_[i]);
                samples[i] = othersUsage();
            }
        });
    }
    void join() { thread_.join(); }

    std::vector<Usage> samples;

private:
    std::vector<qint64> at_;
    std::thread thread_;
};

} // namespace

int main(int argc, char **argv)
{
    bench::useDummyAudioUnlessSet();
    QApplication app(argc, argv);
    const int idleSeconds = bench::runSeconds();
    const int runSeconds = 2 * idleSeconds;
    const int interval = 60;
    const int lead = 30;

    const double floor = oneHertzFloor(std::min(10, idleSeconds));

    TimerState timer;
    CueSlotTable table; // every slot a beep
    ProgressState progress;
    bool flagLoading = false;
    SystemClock clock;
    SdlSoundDevices devices(&clock);
    if (!bench::openDevices(devices, "wakeup_bench"))
        return 1;
    ScriptedFileDialog dialog;
    ScriptedMessageBoxes boxes;
    frmMain window(
        MainWindowContext{timer, table, progress, flagLoading, clock, devices, dialog, boxes});
    window.endProgram = [] {};
    window.Form_Load();
    window.show();
    CaretRest caret; // as the program has it

    // Idle: once the caret has come to rest, as it does after ten seconds without input.
    Sampler idle;
    const int settleMs = CaretRest::restAfterMs + 1000;
    const qint64 idleFrom = bench::bootNs() + qint64(settleMs) * 1000000;
    idle.start({idleFrom, idleFrom + qint64(idleSeconds) * 1000000000});

    // The run: samples half a second after each boundary, so sample k closes the second around
    // boundary k (its cue and the open before it).
    Sampler run;
    qint64 baseNs = 0;
    QTimer::singleShot(settleMs + idleSeconds * 1000 + 100, &window, [&] {
        idle.join();
        window.pitch().text()->setText(QString::number(interval));
        window.panel().secOpt().setNumber(lead);
        baseNs = bench::bootNs();
        window.cmdStart_Click();
        std::vector<qint64> at;
        for (int k = 0; k <= runSeconds; ++k)
            at.push_back(baseNs + qint64(k) * 1000000000 + 500000000);
        run.start(at);
        QTimer::singleShot(runSeconds * 1000 + 800, &window, [&] {
            run.join();
            app.quit();
        });
    });
    app.exec();
    const bool ran = timer.flagTimer;
    timer.flagTimer = false;
    window.timerLoop().end();

    const Usage &i0 = idle.samples.front(), &i1 = idle.samples.back();
    bench::print("idle_wakeups_per_s", double(i1.switches - i0.switches) / idleSeconds, "/s");
    bench::print("idle_cpu_percent", 100.0 * (i1.cpuSeconds - i0.cpuSeconds) / idleSeconds, "%");

    const std::vector<Usage> &s = run.samples;
    const Usage &r0 = s.front(), &r1 = s.back();
    bench::print("run_wakeups_per_s", double(r1.switches - r0.switches) / runSeconds, "/s");
    bench::print("run_cpu_percent", 100.0 * (r1.cpuSeconds - r0.cpuSeconds) / runSeconds, "%");
    // Seconds more than 2 s away from every cue (positions 0, 57, 58, 59 and the lead's 30).
    auto nearCue = [&](int second) {
        for (int c = 0; c <= runSeconds + 3; ++c) {
            const int position = c % interval;
            const bool cue = c > 0 && (position == 0 || position == interval - lead ||
                                       (position >= interval - 3 && position <= interval - 1));
            if (cue && std::abs(c - second) <= 2)
                return true;
        }
        return false;
    };
    qint64 gapSwitches = 0;
    int gapSeconds = 0;
    for (int k = 1; k < int(s.size()); ++k) {
        // Sample k - 1 to k covers the second around boundary k... less half a second at each end.
        if (nearCue(k) || nearCue(k - 1))
            continue;
        gapSwitches += s[size_t(k)].switches - s[size_t(k) - 1].switches;
        ++gapSeconds;
    }
    bench::print("gap_wakeups_per_s", gapSeconds ? double(gapSwitches) / gapSeconds : 0, "/s");
    bench::print("wake_1hz_per_s", floor, "/s");
    std::fprintf(stderr, "wakeup_bench: %d idle s, %d run s (%d of them in the gaps), %d opens\n",
                 idleSeconds, runSeconds, gapSeconds, devices.openCount());
    return ran ? 0 : 1;
}
