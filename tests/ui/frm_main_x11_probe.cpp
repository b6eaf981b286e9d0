// Shows frmMain on a real X server and reports whether it mapped at the expected client size
// with the window's green showing. Exit status 0 when it did; the reason on stdout otherwise.
#include "engine/clock.h"
#include "engine/timer_state.h"
#include "main_window_parts.h"
#include "recording_sound_devices.h"
#include "sound/cue_table.h"
#include "ui/dialogs.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"
#include "ui/twips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    ManualMainWindowParts parts;
    frmMain window(parts.context());
    window.Form_Load();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000)) {
        std::printf("frmMain was not mapped\n");
        return 1;
    }
    QTest::qWait(300);

    const double tpp = window.twipsPerPixel();
    const QSize expected(twipsToPx(4425, tpp), twipsToPx(1080, tpp));
    const QWidget *client = window.centralWidget();
    const QPoint clientOnScreen = client->mapToGlobal(QPoint(0, 0));
    // A point of the client area that no control covers: left of the interval label. Looked at
    // until the green is there, for up to 10 s: on a loaded machine the first paint can reach the
    // server well after the window was exposed.
    QColor seen;
    QElapsedTimer painted;
    painted.start();
    do {
        QTest::qWait(50);
        const QImage shot = window.screen()->grabWindow(0).toImage();
        seen = shot.pixelColor(clientOnScreen + QPoint(2, client->height() - 3));
    } while (seen != QColor(0, 192, 0) && painted.elapsed() < 10000);
    std::printf("client %dx%d (expected %dx%d) at %d,%d, tpp %.2f, colour %d,%d,%d\n",
                client->width(), client->height(), expected.width(), expected.height(),
                clientOnScreen.x(), clientOnScreen.y(), tpp, seen.red(), seen.green(), seen.blue());
    if (client->size() != expected) {
        std::printf("wrong client size\n");
        return 1;
    }
    if (seen != QColor(0, 192, 0)) {
        std::printf("the window's green is not on the screen\n");
        return 1;
    }
    return 0;
}
