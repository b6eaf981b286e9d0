// Runs build/bin/zenrik as a user would: a real X server, the splash and then the main window, a
// click on START, and the audio that the program really plays written by SDL's disk driver,
// placed on the wall clock's time line (the program opens its output for each cue and closes it
// in between). The cues must come at the seconds of the schedule, with nothing in between.
#include "fifo_recorder.h"
#include "recorded_sound.h"
#include "x_server.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The colour of one pixel of the whole screen, from a screenshot taken with ImageMagick.
QColor screenPixel(const QString &display, const QString &png, QPoint at)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/import"),
            {QStringLiteral("-window"), QStringLiteral("root"), png});
    p.waitForFinished(10000);
    const QImage shot(png);
    return shot.isNull() ? QColor() : shot.pixelColor(at);
}

// The tick loop processes a second on a precise timer, so its pass comes a few milliseconds
// after the boundary; on a loaded machine (stress-ng on every core but one, builds beside it) a
// pass, like any wake-up of the interface thread, can come tens of milliseconds late. 250 ms is
// ten times that, and still a quarter of a second away from the neighbouring second.
constexpr qint64 passLateMs = 250;

TEST(AudibleRun, DefaultIntervalSoundsAtTheScheduledSeconds)
{
    XServer x;
    QString why;
    if (!x.startForXdotool(&why))
        GTEST_SKIP() << why.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FifoRecorder recorder;
    ASSERT_TRUE(recorder.valid());
    QProcess zenrik;
    QElapsedTimer launch;
    launch.start();
    ASSERT_TRUE(
        x.launch(zenrik, QStringLiteral(ZENRIK_BIN), QStringLiteral("disk"), recorder.path()));

    // The splash comes first, light green at the centre of the screen, and alone.
    const QString mainName = QStringLiteral("^Zenrik ver");
    ASSERT_FALSE(visibleWindow(x.display(), QStringLiteral("^Form2$"), 15000).isEmpty())
        << "the splash did not appear";
    const qint64 shotAtMs = launch.elapsed();
    const QColor centre =
        screenPixel(x.display(), dir.filePath(QStringLiteral("splash.png")), QPoint(640, 512));
    // The splash is what shows at once, the main window three seconds later. A second is twenty
    // times the launch that the benchmark measures (about 50 ms): room for a loaded machine's
    // slower start and for the 20 ms polls.
    EXPECT_LT(shotAtMs, 1000) << "the splash took " << shotAtMs << " ms to come up";
    EXPECT_EQ(centre, QColor(192, 255, 192)) << "no light green splash at the screen's centre";
    EXPECT_TRUE(visibleWindow(x.display(), mainName, 0).isEmpty())
        << "the main window is up beside the splash";

    // Then the main window, three seconds after the splash.
    const QString window = visibleWindow(x.display(), mainName, 15000);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    EXPECT_GE(launch.elapsed(), 3000) << "the main window came before the splash's three seconds";
    EXPECT_TRUE(visibleWindow(x.display(), QStringLiteral("^Form2$"), 0).isEmpty())
        << "the splash is still up beside the main window";
    QThread::msleep(500);
    clickStart(x.display(), window);
    QThread::msleep(21500);
    endProgram(zenrik);

    recorder.stop();
    const FifoRecorder::Layout layout = recorder.layout();
    ASSERT_FALSE(layout.audio.isEmpty()) << "no audio was recorded";
    // The cues: sounds after at least 200 ms of silence (the beeps are 120 ms, a second apart).
    const std::vector<qint16> track = recorded_sound::loudestChannel(layout.audio);
    const auto heard = recorded_sound::findSounds(track, {1000, 480, outputRate / 5});
    std::vector<double> times;
    QStringList said;
    for (const recorded_sound::Sound &sound : heard) {
        times.push_back(double(sound.start) / outputRate);
        said << QStringLiteral("%1 s (%2 ms)")
                    .arg(times.back(), 0, 'f', 3)
                    .arg(recorded_sound::msOf(layout.recordedFrames(sound.start, sound.end)), 0,
                         'f', 1);
    }
    const std::string heardText = said.join(QStringLiteral(", ")).toStdString();
    ASSERT_EQ(times.size(), 8u) << "not the eight cues of 21 s: " << heardText;
    // Seconds 7, 8, 9, 10, 17, 18, 19, 20 after START: the gaps between the cues. Each cue opens
    // the output anew, so each one is laid where its first buffer reached the recorder; within
    // an opening the disk driver may fall behind the wall clock by a percent or two (its sleeps
    // run long). Measure the recording's pace over the 13 s and compare the gaps at that pace.
    // A gap is within 100 ms: a cue on a neighbouring second is 1000 ms off, and a loaded
    // machine delays a cue's pass, its output's open and the recorder's read by tens of
    // milliseconds at most.
    const double gaps[] = {1, 1, 1, 7, 1, 1, 1};
    const double pace = (times[7] - times[0]) / 13.0;
    EXPECT_NEAR(pace, 1.0, 0.06) << "the cues are not 13 s apart: " << heardText;
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR((times[i + 1] - times[i]) / pace, gaps[i], 0.1)
            << "between cue " << i << " and " << i + 1 << ": " << heardText;
    EXPECT_GE(times[0], 7.0) << "the first cue came less than 7 s after the program started";
    // Every cue is the beep (all slots are Beep by default), short on what was played.
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_LT(recorded_sound::msOf(layout.recordedFrames(heard[i].start, heard[i].end)), 200)
            << "cue " << i << " is not the beep: " << heardText;
}

// Progress bar "1/&2", then START: the progress window appears, and a screenshot shows one filled
// segment for each second the run has processed. The screenshot's moment is bracketed by clock
// readings around the START click and around the capture, so no boundary is raced.
TEST(AudibleRun, HalfScreenProgressWindowFillsASegmentEachSecond)
{
    for (const char *tool : {"xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess zenrik;
    ASSERT_TRUE(x.launch(zenrik, QStringLiteral(ZENRIK_BIN), QStringLiteral("dummy")));
    const auto quit = qScopeGuard([&zenrik] { endProgram(zenrik); });

    // The main window, once the splash has gone (it exists hidden while the splash is up).
    const QString window = visibleWindow(x.display(), QStringLiteral("^Zenrik ver"), 15000);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(500);
    // Option, Progress bar, 1/2 by their access keys; there is no window manager to give the
    // window the focus, so it is given here.
    xdotool(x.display(), {QStringLiteral("windowfocus"), window});
    QThread::msleep(300);
    for (const char *key : {"alt+o", "p", "2"}) {
        xdotool(x.display(), {QStringLiteral("key"), QString::fromLatin1(key)});
        QThread::msleep(300);
    }
    QElapsedTimer clock;
    clock.start();
    clickStart(x.display(), window);
    // Polled every 20 ms, so the moment of START is known to within a few tens of milliseconds.
    const QString progress = visibleWindow(x.display(), QStringLiteral("^Form1$"), 10000);
    const qint64 startedBy = clock.elapsed(); // START was handled between 0 and this
    ASSERT_FALSE(progress.isEmpty()) << "the progress window did not appear at START";
    ASSERT_LT(startedBy, 3000);

    int geometry[4] = {0, 0, 0, 0};
    const QString shell = xdotool(
        x.display(), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), progress});
    for (const QString &line : shell.split(u'\n')) {
        const char *names[] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
        for (int i = 0; i < 4; ++i) {
            if (line.startsWith(QString::fromLatin1(names[i])))
                geometry[i] = line.section(u'=', 1).toInt();
        }
    }
    // Half of the 1280 x 1024 screen.
    EXPECT_EQ(geometry[2], 640);
    EXPECT_EQ(geometry[3], 512);

    // Aim the capture at the middle of a second after the fourth.
    const qint64 aim = 4500 + startedBy / 2;
    QThread::msleep(std::max<qint64>(0, aim - clock.elapsed()));
    const QString shot = dir.filePath(QStringLiteral("root.png"));
    const qint64 before = clock.elapsed();
    QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("import")),
                      {QStringLiteral("-display"), x.display(), QStringLiteral("-window"),
                       QStringLiteral("root"), shot});
    const qint64 after = clock.elapsed();
    // At least the seconds whose passes were due by the capture's start (each allowed to come
    // passLateMs late), at most those whose boundaries had come by its end.
    const qint64 fewest = (before - startedBy - passLateMs) / 1000;
    const qint64 most = after / 1000;

    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    const QPointF centre(geometry[0] + geometry[2] / 2.0, geometry[1] + geometry[3] / 2.0);
    int filled = 0;
    for (int s = 0; s < 10; ++s) {
        // The middle of segment s of 10, clockwise from 12 o'clock, between the hub and the rim.
        const double a = (90.0 - (s + 0.5) * 36.0) * 3.14159265359 / 180;
        const QPoint p(int(centre.x() + 0.65 * geometry[2] / 2 * std::cos(a)),
                       int(centre.y() - 0.65 * geometry[3] / 2 * std::sin(a)));
        const QColor c = image.pixelColor(p);
        if (c == QColor(0, 255, 0) || c == QColor(255, 0, 0))
            ++filled;
        else
            EXPECT_EQ(c, QColor(0, 0, 0)) << "segment " << s << " is neither filled nor empty";
    }
    EXPECT_GE(filled, fewest) << "seconds processed by the capture: " << fewest << " to " << most;
    EXPECT_LE(filled, most) << "seconds processed by the capture: " << fewest << " to " << most;
    EXPECT_GE(fewest, 3);
}

} // namespace
