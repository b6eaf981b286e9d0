// Runs build/bin/zenrik as a user would: a real X server, a click on START, and the audio that
// the program really plays written by SDL's disk driver, placed on the wall clock's time line
// (the program opens its output for each cue and closes it in between). The cues must come at
// the seconds of the schedule, with nothing in between.
#include "sound/fifo_recorder.h"
#include "x_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Start times in seconds of the sounds in a 48 kHz stereo S16 recording: a sound starts at the
// first loud 10 ms block after at least 200 ms of silence.
std::vector<double> onsets(const QByteArray &raw)
{
    const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype frames = raw.size() / 4;
    const qsizetype block = 480;
    std::vector<double> result;
    int quietBlocks = 1000;
    for (qsizetype b = 0; b + block <= frames; b += block) {
        int peak = 0;
        for (qsizetype i = 2 * b; i < 2 * (b + block); ++i)
            peak = std::max(peak, std::abs(int(s[i])));
        if (peak > 1000) {
            if (quietBlocks >= 20)
                result.push_back(double(b) / 48000.0);
            quietBlocks = 0;
        } else {
            ++quietBlocks;
        }
    }
    return result;
}

TEST(AudibleRun, DefaultIntervalSoundsAtTheScheduledSeconds)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();

    FifoRecorder recorder;
    ASSERT_TRUE(recorder.valid());
    QProcess zenrik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), recorder.path());
    zenrik.setProcessEnvironment(env);
    zenrik.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zenrik.start(QStringLiteral(ZENRIK_BIN), {});
    ASSERT_TRUE(zenrik.waitForStarted(5000));

    const QString window = xdotool(x.display(),
                                   {QStringLiteral("search"), QStringLiteral("--sync"),
                                    QStringLiteral("--name"), QStringLiteral("^Zenrik ver")},
                                   15000)
                               .section(u'\n', 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(500);
    // START: the middle of the button, 2520 + 1815 / 2 and 120 + 855 / 2 twips at 15 per pixel.
    xdotool(x.display(),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("228"),
             QStringLiteral("36"), QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(21500);
    zenrik.terminate();
    if (!zenrik.waitForFinished(5000)) {
        zenrik.kill();
        zenrik.waitForFinished(2000);
    }

    recorder.stop();
    const QByteArray audio = recorder.timeline();
    ASSERT_FALSE(audio.isEmpty()) << "no audio was recorded";
    const auto times = onsets(audio);
    ASSERT_GE(times.size(), 8u) << "fewer than eight cues in 21 s";
    // Seconds 7, 8, 9, 10, 17, 18, 19, 20 after START: the gaps between the cues. The disk
    // driver paces itself with sleeps that run a little long, so within an opening it may fall
    // behind the wall clock by a percent or two; measure the recording's pace over the 13 s and
    // compare the gaps at that pace.
    const double gaps[] = {1, 1, 1, 7, 1, 1, 1};
    const double pace = (times[7] - times[0]) / 13.0;
    EXPECT_NEAR(pace, 1.0, 0.06) << "the cues are not 13 s apart";
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR((times[i + 1] - times[i]) / pace, gaps[i], 0.1)
            << "between cue " << i << " and " << i + 1;
    EXPECT_GE(times[0], 7.0) << "the first cue came less than 7 s after the program started";
}

} // namespace
