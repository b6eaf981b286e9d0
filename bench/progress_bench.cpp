// What the progress window costs the main thread: the real main window on the offscreen platform
// with one 1280 x 800 screen, a run with interval 10 and mode 2, minus the same run with mode 0,
// in the same invocation, median of 3 each. Only the main thread is counted (its run time and its
// voluntary and involuntary context switches), so the audio thread's own wake-ups do not hide the
// difference. The cues go to the recording devices: the real output's opening and closing around
// each cue runs timers on the main thread whose count varies from run to run by more than the
// difference measured here, and it is the same with and without the window.
#include "bench_common.h"

#include "engine/clock.h"
#include "main_window_parts.h"
#include "recording_sound_devices.h"
#include "ui/frm_main.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

namespace {

struct ThreadUse
{
    double cpuSeconds = 0;
    double switches = 0;
};

// The main thread's run time (nanoseconds from schedstat) and context switches so far.
ThreadUse mainThreadUse()
{
    const QString task = QStringLiteral("/proc/self/task/%1/").arg(getpid());
    ThreadUse use;
    QFile sched(task + QStringLiteral("schedstat"));
    if (sched.open(QIODevice::ReadOnly))
        use.cpuSeconds = sched.readAll().split(' ').value(0).toDouble() / 1e9;
    QFile status(task + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                use.switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
    }
    return use;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One run of `seconds` with the given progress mode; the main thread's use per second of it.
ThreadUse oneRun(qint16 mode, int seconds, SoundDevices &devices, const Clock &clock)
{
    MainWindowParts parts(clock, devices);
    frmMain window(parts.context());
    window.endProgram = [] {};
    window.Form_Load();
    window.show();
    window.ProgressItem_Click(mode);
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    // As a click does, the focus goes to START: no text cursor blinks in either mode.
    auto *start = window.findChild<QPushButton *>(QStringLiteral("cmdStart"));
    start->setFocus();
    start->click();
    const ThreadUse before = mainThreadUse();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const ThreadUse after = mainThreadUse();
    window.cmdStart_Click(); // STOP, answered OK
    return {(after.cpuSeconds - before.cpuSeconds) / seconds,
            (after.switches - before.switches) / seconds};
}

} // namespace

int main(int argc, char **argv)
{
    // One fixed screen, so every machine lays the window out the same.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1280, "height": 800,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);

    RecordingSoundDevices devices;
    SystemClock clock;
    const int seconds = bench::runSeconds();
    std::vector<double> cpu[2], wakeups[2];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2; ++i) {
            const ThreadUse use = oneRun(i == 0 ? 2 : 0, seconds, devices, clock);
            cpu[i].push_back(use.cpuSeconds * 100);
            wakeups[i].push_back(use.switches);
            std::fprintf(stderr,
                         "progress_bench: mode %d: main thread %.4f %% CPU, %.3f wake-ups/s\n",
                         i == 0 ? 2 : 0, use.cpuSeconds * 100, use.switches);
        }
    }
    bench::print("progress_main_cpu_percent_mode2", median(cpu[0]), "%");
    bench::print("progress_main_cpu_percent_mode0", median(cpu[1]), "%");
    bench::print("progress_main_wakeups_per_s_mode2", median(wakeups[0]), "/s");
    bench::print("progress_main_wakeups_per_s_mode0", median(wakeups[1]), "/s");
    bench::print("progress_extra_main_cpu_percent", median(cpu[0]) - median(cpu[1]), "%");
    bench::print("progress_extra_main_wakeups_per_s", median(wakeups[0]) - median(wakeups[1]),
                 "/s");
    return 0;
}
