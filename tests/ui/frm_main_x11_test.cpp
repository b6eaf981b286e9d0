// frmMain on a real X server: runs the probe under xvfb-run, or skips where there is none.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TEST(FrmMainOnX11, MapsWithTheExpectedClientSize)
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed: the real X server check of frmMain is skipped";

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    probe.setProcessEnvironment(env);
    // Joins both output streams, so a failure below prints the probe's reason together with any
    // message from xvfb-run.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(xvfbRun,
                {QStringLiteral("-a"), QStringLiteral("-s"),
                 QStringLiteral("-screen 0 1280x1024x24"), QStringLiteral(ZENRIK_X11_PROBE)});
    ASSERT_TRUE(probe.waitForStarted(10000));
    // The probe may itself wait 10 s to be exposed and about 10 s more for the colour; the limit
    // must stay above their sum plus the server's start. The output is read after the process has
    // ended, so it is complete.
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(probe.readAll());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

} // namespace
