// The floor for the run figures: the least a Qt Widgets program does to show the elapsed time
// each second. A window of the main window's size holds one plain widget where the time display
// is; its paint event draws "hh:mm:ss" with QPainter::drawText in the time display's font and
// size. A precise single-shot timer is armed to each whole second from the run's base, as the
// program's tick is. No text box, no style of its own, no sound: Qt's defaults otherwise.
//
// It is measured exactly as wakeup_bench measures the program (run_sampler.h): idle once the
// program's caret would have come to rest, the resident memory at the end of the idle time, then
// a run of the same length with a sample half a second after each boundary.
//
// run_floor prints floor_idle_rss_mb, floor_run_wakeups_per_s and floor_run_cpu_percent
// (scripts/bench runs it offscreen); run_floor x11 runs only the run, on the X server of DISPLAY,
// and prints floor_x11_run_wakeups_per_s and floor_x11_run_cpu_percent. Each thread's wake-ups
// and CPU time over that run go to stderr.
#include "bench_basics.h"
#include "run_sampler.h"
#include "ui/caret_rest.h"
#include "ui/design_font.h"
#include "ui/twips.h"

#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <map>

namespace {

// Where the main window has its time display and how large it is, in twips, and the main
// window's client area below its menu bar.
constexpr double clientWidthTwips = 4425;
constexpr double clientHeightTwips = 1080;
const QRect displayTwips(1080, 120, 1335, 420);

// "hh:mm:ss", digit by digit (a run stays far below 100 hours).
QString elapsed(qint64 seconds)
{
    const qint64 fields[] = {seconds / 3600 % 100, seconds / 60 % 60, seconds % 60};
    QString text;
    text.reserve(8);
    for (qint64 field : fields) {
        if (!text.isEmpty())
            text += QLatin1Char(':');
        text += QLatin1Char(char('0' + field / 10));
        text += QLatin1Char(char('0' + field % 10));
    }
    return text;
}

// The one widget: the time as text, drawn anew when it changes.
class TimeText final : public QWidget
{
public:
    using QWidget::QWidget;

    void setText(const QString &text)
    {
        text_ = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawText(rect().adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_ = elapsed(0);
};

// The run's tick: a precise single-shot timer re-armed after each pass for the next whole second
// from the base, aimed from a microsecond reading of the boot clock (the program's clock).
class Tick final : public QObject
{
public:
    explicit Tick(TimeText &text) : text_(text)
    {
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        connect(&wake_, &QTimer::timeout, this, &Tick::pass);
    }

    void begin(qint64 baseNs)
    {
        base_ = baseNs;
        shown_ = 0;
        arm();
    }

private:
    void pass()
    {
        const qint64 second = (bench::bootNs() - base_) / 1000000000;
        if (second > shown_) {
            shown_ = second;
            text_.setText(elapsed(second));
        }
        arm();
    }

    void arm()
    {
        const qint64 leftUs = (base_ + (shown_ + 1) * 1000000000 - bench::bootNs()) / 1000;
        wake_.start(int(leftUs > 0 ? leftUs / 1000 : 0));
    }

    TimeText &text_;
    QTimer wake_;
    qint64 base_ = 0;
    qint64 shown_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool x11 = argc > 1 && std::strcmp(argv[1], "x11") == 0;
    if (argc > 1 && !x11) {
        std::fprintf(stderr, "usage: run_floor [x11]\n");
        return 2;
    }
    if (x11 && QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "run_floor: x11 needs the xcb platform, not %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    const int runSeconds = 2 * bench::runSeconds();
    const int idleSeconds = x11 ? 0 : bench::runSeconds();

    // The main window's size: its client area and, above it, a menu bar's height (measured on a
    // menu bar that is gone again before the window is shown).
    const double tpp = twipsPerPixel();
    const int menuHeight = QMenuBar().sizeHint().height();
    QWidget window;
    window.setFixedSize(twipsToPx(clientWidthTwips, tpp),
                        menuHeight + twipsToPx(clientHeightTwips, tpp));
    TimeText clock(&window);
    clock.setGeometry(twipsRect(displayTwips.x(), displayTwips.y(), displayTwips.width(),
                                displayTwips.height(), tpp)
                          .translated(0, menuHeight));
    clock.setFont(designFont(DesignFonts::arial, 12, true));
    window.show();
    Tick tick(clock);

    bench::Sampler idle;
    const int settleMs = x11 ? 1000 : CaretRest::restAfterMs + 1000;
    const qint64 idleFrom = bench::bootNs() + qint64(settleMs) * 1000000;
    idle.start({idleFrom, idleFrom + qint64(idleSeconds) * 1000000000});

    bench::Sampler run;
    double idleRssMb = 0;
    QTimer::singleShot(settleMs + idleSeconds * 1000 + 100, &window, [&] {
        idle.join();
        idleRssMb = bench::residentMb();
        const qint64 baseNs = bench::bootNs();
        tick.begin(baseNs);
        std::vector<qint64> at;
        for (int k = 0; k <= runSeconds; ++k)
            at.push_back(baseNs + qint64(k) * 1000000000 + 500000000);
        run.start(at, x11); // each thread beside, as the program's x11 run has it
        QTimer::singleShot(runSeconds * 1000 + 800, &window, [&] {
            run.join();
            app.quit();
        });
    });
    app.exec();

    const char *prefix = x11 ? "floor_x11_" : "floor_";
    auto name = [prefix](const char *figure) {
        static QByteArray text;
        text = QByteArray(prefix) + figure;
        return text.constData();
    };
    if (!x11)
        bench::print("floor_idle_rss_mb", idleRssMb, "MB");
    const bench::Usage &r0 = run.samples.front(), &r1 = run.samples.back();
    bench::print(name("run_wakeups_per_s"), double(r1.switches - r0.switches) / runSeconds, "/s");
    bench::print(name("run_cpu_percent"), 100.0 * (r1.cpuSeconds - r0.cpuSeconds) / runSeconds,
                 "%");

    if (!x11)
        return 0;
    // Each thread's share of the run, by name, up to its last sample.
    std::map<QString, qint64> switchesBy, cpuBy;
    std::map<qint64, bench::ThreadSwitches> last;
    const bench::ThreadTable &first = run.threads.front();
    for (const bench::ThreadTable &sample : run.threads)
        for (const auto &[tid, t] : sample)
            last[tid] = t;
    for (const auto &[tid, t] : last) {
        const auto was = first.find(tid);
        switchesBy[t.name] += t.switches - (was == first.end() ? 0 : was->second.switches);
        cpuBy[t.name] += t.cpuNs - (was == first.end() ? 0 : was->second.cpuNs);
    }
    std::fprintf(stderr, "run_floor x11: run wake-ups and CPU per thread:");
    for (const auto &[threadName, switches] : switchesBy)
        std::fprintf(stderr, " %s %.2f/s %.1f ms", qPrintable(threadName),
                     double(switches) / runSeconds, double(cpuBy[threadName]) / 1e6);
    std::fprintf(stderr, "\n");
    return 0;
}
