// The progress window under a Wayland compositor: starts weston on its headless backend with a
// socket and a runtime folder of its own, runs the probe on it, or skips where weston or Qt's
// Wayland platform is missing or weston does not start.
#include "weston_compositor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

TEST(ProgressWindowOnWayland, TheMainWindowStaysInReachForTheWholeRun)
{
    WestonCompositor compositor;
    QString why;
    if (!compositor.start(QStringLiteral("zenrik-test-wayland"), &why))
        GTEST_SKIP() << why.toStdString() << ": the Wayland checks are skipped";

    QProcess probe;
    QProcessEnvironment env = compositor.clientEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(ZENRIK_WAYLAND_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted(10000));
    const bool finished = probe.waitForFinished(90000);
    const QString output = QString::fromLocal8Bit(probe.readAll());
    compositor.stop();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

} // namespace
