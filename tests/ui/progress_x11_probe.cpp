// The progress window on a real X server with a window manager: starts openbox on the display it
// is given, runs the real main window on the real clock and reports what the server shows. Exit
// status 0 when everything held; the reasons on stdout otherwise.
#include "engine/clock.h"
#include "main_window_parts.h"
#include "recording_sound_devices.h"
#include "ui/frm_main.h"
#include "ui/frm_progress_bar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>

namespace {

int failures = 0;

// How long the window manager gets to carry out a request (minimise, restore). It does so in
// milliseconds; the waits end as soon as it has, and under load it can take seconds.
constexpr int wmMs = 10000;

void expect(bool ok, const QString &what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", qPrintable(what));
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xprop(QWidget *w, const char *property)
{
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(w->winId()), QString::fromLatin1(property)});
}

void xdotool(const QStringList &args)
{
    run(QStringLiteral("xdotool"), args);
}

// Waits with the event loop running until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        QTest::qWait(20);
    return condition();
}

QColor onScreen(QPoint p)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, p.x(), p.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

bool offTaskbar(QWidget *w)
{
    const QString state = xprop(w, "_NET_WM_STATE");
    return state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
           state.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    // A blue root, so that what the mask clips away shows as blue, not as Xvfb's black.
    run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#0000ff")});
    QProcess openbox;
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!openbox.waitForStarted(5000)) {
        std::printf("openbox did not start\n");
        return 1;
    }
    // The window manager has taken the screen once it has set its check window on the root
    // (EWMH). A fixed second was not always enough on a loaded machine: the main window then
    // mapped before openbox managed it, and the first minimise went nowhere.
    if (!waitFor(
            [] {
                return run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"));
            },
            15000)) {
        std::printf("openbox did not take the screen\n");
        return 1;
    }
    // It sets that check before it has finished starting; a window mapped meanwhile was twice in
    // twenty runs under load not exposed within 10 s, so it gets the second it always had.
    QTest::qWait(1000);

    SystemClock clock;
    RecordingSoundDevices devices;
    MainWindowParts parts(clock, devices);
    {
        frmMain window(parts.context());
        window.endProgram = [] {};
        window.Form_Load();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 20000)) {
            std::printf("the main window was not mapped\n");
            return 1;
        }
        QTest::qWait(300);
        auto *cmdStart = window.findChild<QPushButton *>(QStringLiteral("cmdStart"));
        auto *txtTime = window.findChild<QLineEdit *>(QStringLiteral("txtTime"));

        for (int round = 1; round <= 2; ++round) {
            window.ProgressItem_Click(3);
            cmdStart->click();
            frmProgressBar *bar = window.progressBar();
            if (!bar || !QTest::qWaitForWindowExposed(bar, 20000)) {
                std::printf("the progress window was not mapped\n");
                return 1;
            }
            QTest::qWait(500);
            const QString r = QStringLiteral(" (START %1)").arg(round);
            expect(offTaskbar(bar),
                   QStringLiteral("no task-bar entry: ") + xprop(bar, "_NET_WM_STATE") + r);
            expect(
                waitFor(
                    [&] { return xprop(&window, "WM_STATE").contains(QStringLiteral("Iconic")); },
                    wmMs),
                QStringLiteral("the main window is minimised") + r);

            // The screen is looked at until it shows what it should, for up to 5 s: on a loaded
            // machine the mask and the first paint can reach the server late.
            const QRect g = bar->geometry();
            QColor corner, inside;
            waitFor(
                [&] {
                    corner = onScreen(g.topLeft() + QPoint(2, 2));
                    inside = onScreen(g.center() + QPoint(0, g.height() / 4));
                    return corner == QColor(0, 0, 255) && inside == QColor(0, 0, 0);
                },
                5000);
            expect(corner == QColor(0, 0, 255),
                   QStringLiteral("the mask clips the corner: %1").arg(corner.name()) + r);
            expect(inside == QColor(0, 0, 0),
                   QStringLiteral("the face inside the ellipse is black: %1").arg(inside.name()) +
                       r);

            // A right press on the window (a real X event) brings the main window back.
            const QPoint face = g.center() + QPoint(g.width() / 4, 0);
            xdotool({QStringLiteral("mousemove"), QString::number(face.x()),
                     QString::number(face.y()), QStringLiteral("click"), QStringLiteral("3")});
            expect(
                waitFor(
                    [&] { return xprop(&window, "WM_STATE").contains(QStringLiteral("Normal")); },
                    wmMs),
                QStringLiteral("a right click restores the main window") + r);

            if (round == 1) {
                // Drag: hold the button across a second boundary; the seconds go on meanwhile.
                waitFor([&] { return txtTime->text() != QStringLiteral("00:00:00"); }, 3000);
                // The restored main window lies over the progress window's middle.
                window.showMinimized();
                waitFor(
                    [&] { return xprop(&window, "WM_STATE").contains(QStringLiteral("Iconic")); },
                    wmMs);
                const QPoint from = bar->pos();
                // The window manager moves the window with the pointer's motion once it has
                // taken the pointer for the move that the press asked for; motion before that
                // moves nothing. A drag once moved nothing at all in ten seconds (the steps over,
                // it seems, before the move began), so a drag that moved nothing is made again,
                // up to twice: the time must go on in the drag that moves.
                bool advanced = false, moved = false;
                QString before, during;
                int drags = 0;
                while (!moved && drags < 3) {
                    ++drags;
                    xdotool({QStringLiteral("mousemove"), QString::number(face.x()),
                             QString::number(face.y()), QStringLiteral("mousedown"),
                             QStringLiteral("1")});
                    QTest::qWait(200);
                    for (int i = 1; i <= 10; ++i) {
                        xdotool({QStringLiteral("mousemove"), QString::number(face.x() + 8 * i),
                                 QString::number(face.y() + 5 * i)});
                        QTest::qWait(30);
                    }
                    before = txtTime->text();
                    advanced = waitFor([&] { return txtTime->text() != before; }, 2500);
                    during = txtTime->text();
                    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
                    // The window's new place is known once the window manager has carried out
                    // the move (at the release), which under load can take seconds.
                    moved = waitFor([&] { return bar->pos() != from; }, drags < 3 ? 3000 : wmMs);
                }
                if (moved && drags > 1)
                    std::printf("note: the window moved at drag %d\n", drags);
                expect(advanced, QStringLiteral("the time went on during the drag: %1 -> %2")
                                     .arg(before, during));
                expect(bar->pos() != from,
                       QStringLiteral("the drag moved the window from %1,%2 to %3,%4")
                           .arg(from.x())
                           .arg(from.y())
                           .arg(bar->pos().x())
                           .arg(bar->pos().y()));
            }
            parts.boxes.answers = {true};
            cmdStart->click(); // STOP
            expect(window.progressBar() == nullptr, QStringLiteral("STOP unloads it") + r);
            QTest::qWait(300);
        }
    }
    openbox.terminate();
    openbox.waitForFinished(3000);
    return failures == 0 ? 0 : 1;
}
