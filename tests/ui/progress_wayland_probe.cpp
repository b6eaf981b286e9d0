// The progress window under a Wayland compositor: runs the real main window on the Wayland
// platform of the compositor it is given (WAYLAND_DISPLAY) and reports what holds at START and
// after it. Exit status 0 when everything held; the reasons on stdout otherwise.
#include "main_window_parts.h"
#include "ui/frm_progress_bar.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cstdio>

namespace {

int failures = 0;

void expect(bool ok, const QString &what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", qPrintable(what));
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

bool reachable(QWidget &w)
{
    return w.isVisible() && !(w.windowState() & Qt::WindowMinimized) && w.windowHandle() &&
           w.windowHandle()->isExposed();
}

QString stateOf(QWidget &w)
{
    return QStringLiteral(": visible %1, state %2, exposed %3")
        .arg(w.isVisible())
        .arg(int(w.windowState()))
        .arg(w.windowHandle() && w.windowHandle()->isExposed());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        std::printf("not on the Wayland platform: %s\n",
                    qPrintable(QGuiApplication::platformName()));
        return 1;
    }

    ManualMainWindowParts parts;
    {
        frmMain window(parts.context());
        window.endProgram = [] {};
        window.Form_Load();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 10000)) {
            std::printf("the main window was not shown\n");
            return 1;
        }
        auto *cmdStart = window.findChild<QPushButton *>(QStringLiteral("cmdStart"));

        for (int round = 1; round <= 2; ++round) {
            const QString r = QStringLiteral(" (START %1)").arg(round);
            window.ProgressItem_Click(3);
            cmdStart->click();
            frmProgressBar *bar = window.progressBar();
            if (!bar || !QTest::qWaitForWindowExposed(bar, 10000)) {
                std::printf("the progress window was not shown\n");
                return 1;
            }
            // Time for a minimise to reach the compositor and come back as a state.
            QTest::qWait(500);
            expect(reachable(window),
                   QStringLiteral("the main window stays up at START") + stateOf(window) + r);
            expect(parts.timer.flagTimer, QStringLiteral("the run goes on") + r);
            // A mask would cut only the presses there: the face shows and takes them whole.
            expect(bar->windowHandle()->mask().isEmpty(),
                   QStringLiteral("the progress window is left a rectangle") + r);

            // A right press on the progress window asks for the main window: it stays up.
            QTest::mouseClick(bar, Qt::RightButton, {}, bar->rect().center());
            QTest::qWait(200);
            expect(reachable(window), QStringLiteral("the main window is up after a right press") +
                                          stateOf(window) + r);

            // The compositor places the window and tells nobody where: the place the program
            // keeps for the next START is the one its layout chose.
            const float left = bar->layout().shownLeft, top = bar->layout().shownTop;
            parts.boxes.answers = {true};
            cmdStart->click(); // STOP, on the main window that stayed in reach
            expect(!parts.timer.flagTimer && window.progressBar() == nullptr,
                   QStringLiteral("STOP ends the run and unloads the progress window") + r);
            expect(parts.progress.progressLeft == left && parts.progress.progressTop == top,
                   QStringLiteral("the place kept is the laid-out one: %1,%2")
                           .arg(parts.progress.progressLeft)
                           .arg(parts.progress.progressTop) +
                       r);
            QTest::qWait(200);
        }
    }
    return failures == 0 ? 0 : 1;
}
