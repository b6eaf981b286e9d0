// The built program ends when the desktop asks it to: SIGTERM (kill, a shutdown), SIGINT (Ctrl+C)
// and SIGHUP (the session going away) each end a running timer the way closing the window does,
// within a second and with exit status 0.
#include "x_server.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

struct QuitCase
{
    const char *name;
    int signal;
};

void PrintTo(const QuitCase &c, std::ostream *os)
{
    *os << c.name;
}

class QuitSignalTest : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P(QuitSignalTest, EndsARunningTimerWithinASecond)
{
    XServer x;
    QString why;
    if (!x.startForXdotool(&why))
        GTEST_SKIP() << why.toStdString();

    QProcess zenrik;
    ASSERT_TRUE(x.launch(zenrik, QStringLiteral(ZENRIK_BIN), QStringLiteral("dummy")));
    const QString window = xdotool(x.display(),
                                   {QStringLiteral("search"), QStringLiteral("--sync"),
                                    QStringLiteral("--name"), QStringLiteral("^Zenrik ver")},
                                   15000)
                               .section(u'\n', 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(300);
    // START, and a few seconds of the run with its first cues (interval 10: seconds 7 to 10
    // would sound; the run is ended before them, while the output opens and closes).
    clickStart(x.display(), window);
    QThread::msleep(1500);
    ASSERT_EQ(zenrik.state(), QProcess::Running);

    // A second is what the program promises the desktop, so it is the bound here too. Ending a
    // run (the output closed, the tick loop stopped) took 5 to 60 ms under stress-ng on every
    // core but one, so the wake-ups that a loaded machine delays leave it far inside.
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(::kill(pid_t(zenrik.processId()), GetParam().signal), 0);
    const bool ended = zenrik.waitForFinished(1000);
    const qint64 took = t.elapsed();
    if (!ended) {
        zenrik.kill();
        zenrik.waitForFinished(2000);
    }
    ASSERT_TRUE(ended) << "still running a second after " << GetParam().name;
    EXPECT_EQ(zenrik.exitStatus(), QProcess::NormalExit) << "killed by the signal";
    EXPECT_EQ(zenrik.exitCode(), 0);
    EXPECT_LT(took, 1000) << "ending took " << took << " ms";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(QuitCase{"SIGTERM", SIGTERM}, QuitCase{"SIGINT", SIGINT},
                                           QuitCase{"SIGHUP", SIGHUP}),
                         [](const auto &c) { return std::string(c.param.name); });

} // namespace
