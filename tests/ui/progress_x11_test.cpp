// The progress window on a real X server with openbox: runs the probe under xvfb-run, or skips
// where the tools are missing.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TEST(ProgressWindowOnX11, MaskTaskBarRestoreAndDragWhileTheSecondsGoOn)
{
    for (const char *tool : {"xvfb-run", "openbox", "xdotool", "xprop", "xsetroot"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed: the X server checks are skipped";
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited value, offscreen for instance, would keep the probe off the X server that
    // xvfb-run starts for it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    probe.setProcessEnvironment(env);
    // Standard error joins standard output in one stream, so a failed check below can print all
    // that the probe wrote.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")),
                {QStringLiteral("-a"), QStringLiteral("-s"),
                 QStringLiteral("-screen 0 1024x768x24"), QStringLiteral(ZENRIK_PROGRESS_PROBE)});
    // ASSERT ends the test when the probe does not start within 10 seconds or finish within 90,
    // because an exit code read before the end would mean nothing.
    ASSERT_TRUE(probe.waitForStarted(10000));
    ASSERT_TRUE(probe.waitForFinished(90000));
    const QString output = QString::fromLocal8Bit(probe.readAll());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

} // namespace
