// What the program costs while it waits, as a user runs it: the main window with the real
// clock and sound devices, first idle (the window shown, no timer running) for 60 s, then a run
// of 120 s with interval 60, lead time 30 and the beep on all five slots. The idle minute starts
// once the caret has stopped blinking (ten seconds after the window came up). Wake-ups are the
// voluntary and involuntary context switches of all the process's threads, those that have
// ended included (getrusage), less those of the sampling thread itself. Beside them the floor:
// a thread that sleeps to each second.
//
// At the end of the idle minute it also reports the resident memory (idle_rss_mb): the program
// after start-up, the output's start-up check done, no file chosen, every cue a beep. The runs on
// a sound server report the same a second after the window came up, with the output the program
// chooses there (pulse_idle_rss_mb, ...).
//
// wakeup_bench pulse | sdlpulse | pwpulse runs only the run, against the sound server whose
// process ids are in ZENRIK_BENCH_SERVER_PID (comma-separated: a PipeWire server is pipewire,
// wireplumber and pipewire-pulse together), and reports the figures with the mode as prefix, the
// server's own CPU time among them. scripts/bench starts the servers and chooses the output:
// pulse is the libpulse output on PulseAudio, sdlpulse SDL's pulseaudio driver there, pwpulse the
// libpulse output on pipewire-pulse. Each thread's wake-ups and CPU time over the whole run, and
// over the quiet seconds, go to stderr.
//
// wakeup_bench x11 runs only the run, on the X server of DISPLAY (scripts/bench gives it an Xvfb
// of its own), and reports the figures with an x11_ prefix: what each second's repaint costs
// where a real window system takes the drawing. Each thread's share of the gaps goes to stderr.
#include "bench_common.h"
#include "engine/clock.h"
#include "main_window_parts.h"
#include "process_cpu.h"
#include "run_sampler.h"
#include "sound/desktop_sound_devices.h"
#include "ui/caret_rest.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/event_dispatcher.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"
#include "ui/sound_option_panel.h"
#include "ui/x11_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::Sampler;
using bench::sleepUntilNs;
using bench::ThreadSwitches;
using bench::ThreadTable;
using bench::Usage;
using bench::usage;

// The server's processes, from a comma-separated list of ids.
std::vector<qint64> serverPids(const QByteArray &list)
{
    std::vector<qint64> pids;
    for (const QByteArray &field : list.split(',')) {
        bool ok = false;
        const qint64 pid = field.trimmed().toLongLong(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    return pids;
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

} // namespace

int main(int argc, char **argv)
{
    bench::useDummyAudioUnlessSet();
    preferPlainImageTransfer();      // as the program does
    PlainEventDispatcher dispatcher; // the same
    QApplication app(argc, argv);
    dispatcher.done();
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool server = mode == "pulse" || mode == "sdlpulse" || mode == "pwpulse";
    const bool x11 = mode == "x11";
    const bool runOnly = server || x11;
    if (!mode.isEmpty() && !runOnly) {
        std::fprintf(stderr, "usage: wakeup_bench [pulse|sdlpulse|pwpulse|x11]\n");
        return 2;
    }
    if (x11 && QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "wakeup_bench: x11 needs the xcb platform, not %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    const std::vector<qint64> serverPidList = serverPids(qgetenv("ZENRIK_BENCH_SERVER_PID"));
    const int runSeconds = 2 * bench::runSeconds();
    const int idleSeconds = runOnly ? 0 : bench::runSeconds();
    const int interval = 60;
    const int lead = 30;

    const double floor = runOnly ? 0 : oneHertzFloor(std::min(10, idleSeconds));

    SystemClock clock;
    DesktopSoundDevices devices(&clock);
    if (!bench::openDevices(devices, "wakeup_bench"))
        return 1;
    if (server && serverPidList.empty())
        std::fprintf(stderr, "wakeup_bench: ZENRIK_BENCH_SERVER_PID is not set\n");
    if (runOnly)
        std::fprintf(stderr, "wakeup_bench %s: output %s\n", mode.constData(),
                     qPrintable(devices.outputName()));
    MainWindowParts parts(clock, devices); // every cue slot a beep
    frmMain window(parts.context());
    window.endProgram = [] {};
    window.Form_Load();
    window.show();
    CaretRest caret; // as the program has it

    // Idle: once the caret has come to rest, as it does after ten seconds without input.
    Sampler idle;
    const int settleMs = runOnly ? 1000 : CaretRest::restAfterMs + 1000;
    const qint64 idleFrom = bench::bootNs() + qint64(settleMs) * 1000000;
    idle.start({idleFrom, idleFrom + qint64(idleSeconds) * 1000000000});

    // The run: samples half a second after each boundary, so sample k closes the second around
    // boundary k (its cue and the open before it).
    Sampler run;
    qint64 baseNs = 0;
    double serverCpuStart = 0, serverCpuEnd = 0;
    double idleRssMb = 0;
    bool ran = false;
    QTimer::singleShot(settleMs + idleSeconds * 1000 + 100, &window, [&] {
        idle.join();
        idleRssMb = bench::residentMb();
        window.pitch().text()->setText(QString::number(interval));
        window.panel().secOpt().setNumber(lead);
        baseNs = bench::bootNs();
        // START pressed as a user presses it: the button takes the focus, the clock gives it up
        // (its caret is not drawn anew each second).
        auto *start = window.findChild<QPushButton *>(QStringLiteral("cmdStart"));
        start->setFocus(Qt::MouseFocusReason);
        start->click();
        serverCpuStart = bench::processesCpuSeconds(serverPidList);
        std::vector<qint64> at;
        for (int k = 0; k <= runSeconds; ++k)
            at.push_back(baseNs + qint64(k) * 1000000000 + 500000000);
        run.start(at, runOnly);
        QTimer::singleShot(runSeconds * 1000 + 800, &window, [&] {
            run.join();
            serverCpuEnd = bench::processesCpuSeconds(serverPidList);
            // Before the quit, which closes the window and with it the run.
            ran = parts.timer.flagTimer;
            app.quit();
        });
    });
    app.exec();
    parts.timer.flagTimer = false;
    window.timerLoop().end();

    auto name = [&mode](const char *figure) {
        static QByteArray text;
        text = (mode.isEmpty() ? QByteArray() : mode + '_') + figure;
        return text.constData();
    };
    if (!runOnly) {
        const Usage &i0 = idle.samples.front(), &i1 = idle.samples.back();
        bench::print("idle_wakeups_per_s", double(i1.switches - i0.switches) / idleSeconds, "/s");
        bench::print("idle_cpu_percent", 100.0 * (i1.cpuSeconds - i0.cpuSeconds) / idleSeconds,
                     "%");
        bench::print("idle_rss_mb", idleRssMb, "MB");
    } else if (server) {
        // The same on the desktop's own output, a second after the window came up.
        bench::print(name("idle_rss_mb"), idleRssMb, "MB");
    }

    const std::vector<Usage> &s = run.samples;
    const Usage &r0 = s.front(), &r1 = s.back();
    bench::print(name("run_wakeups_per_s"), double(r1.switches - r0.switches) / runSeconds, "/s");
    bench::print(name("run_cpu_percent"), 100.0 * (r1.cpuSeconds - r0.cpuSeconds) / runSeconds,
                 "%");
    if (server)
        bench::print(name("server_run_cpu_percent"),
                     100.0 * (serverCpuEnd - serverCpuStart) / runSeconds, "%");
    // Each thread's wake-ups and CPU time over the whole run, by name (a pool's threads count
    // together): where the run's figures come from. A thread that ended within the run counts up
    // to its last sample.
    if (!run.threads.empty()) {
        std::map<QString, qint64> byThread, cpuByThread;
        std::map<qint64, ThreadSwitches> last; // each thread as last seen
        const ThreadTable &first = run.threads.front();
        for (const ThreadTable &sample : run.threads)
            for (const auto &[tid, t] : sample)
                last[tid] = t;
        for (const auto &[tid, t] : last) {
            const auto was = first.find(tid);
            byThread[t.name] += t.switches - (was == first.end() ? 0 : was->second.switches);
            cpuByThread[t.name] += t.cpuNs - (was == first.end() ? 0 : was->second.cpuNs);
        }
        std::fprintf(stderr,
                     "wakeup_bench%s%s: run wake-ups and CPU per thread:", runOnly ? " " : "",
                     mode.constData());
        for (const auto &[threadName, switches] : byThread)
            std::fprintf(stderr, " %s %.2f/s %.1f ms", qPrintable(threadName),
                         double(switches) / runSeconds, double(cpuByThread[threadName]) / 1e6);
        std::fprintf(stderr, "\n");
    }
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
    std::map<QString, qint64> gapByThread, gapCpuByThread; // by name: a pool's threads together
    for (int k = 1; k < int(s.size()); ++k) {
        // Sample k - 1 to k covers the second around boundary k... less half a second at each end.
        if (nearCue(k) || nearCue(k - 1))
            continue;
        gapSwitches += s[size_t(k)].switches - s[size_t(k) - 1].switches;
        ++gapSeconds;
        if (run.threads.empty())
            continue;
        // Threads alive at both ends of the second; one that ended within it is left out here.
        const ThreadTable &before = run.threads[size_t(k) - 1];
        for (const auto &[tid, t] : run.threads[size_t(k)]) {
            const auto was = before.find(tid);
            gapByThread[t.name] += t.switches - (was == before.end() ? 0 : was->second.switches);
            gapCpuByThread[t.name] += t.cpuNs - (was == before.end() ? 0 : was->second.cpuNs);
        }
    }
    bench::print(name("gap_wakeups_per_s"), gapSeconds ? double(gapSwitches) / gapSeconds : 0,
                 "/s");
    if (!gapByThread.empty() && gapSeconds > 0) {
        std::fprintf(stderr, "wakeup_bench: gap wake-ups and CPU per thread and second:");
        for (const auto &[threadName, switches] : gapByThread)
            std::fprintf(stderr, " %s %.2f/s %.0f us", qPrintable(threadName),
                         double(switches) / gapSeconds,
                         double(gapCpuByThread[threadName]) / 1e3 / gapSeconds);
        std::fprintf(stderr, "\n");
    }
    if (!runOnly)
        bench::print("wake_1hz_per_s", floor, "/s");
    std::fprintf(stderr, "wakeup_bench: %d idle s, %d run s (%d of them in the gaps), %d opens\n",
                 idleSeconds, runSeconds, gapSeconds, devices.openCount());
    return ran ? 0 : 1;
}
