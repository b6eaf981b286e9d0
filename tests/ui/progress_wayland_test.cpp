// The progress window under a Wayland compositor: starts weston on its headless backend with a
// socket and a runtime folder of its own, runs the probe on it, or skips where weston or Qt's
// Wayland platform is missing or weston does not start.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Two child processes take part: the compositor, then the probe as its client. The probe's verdict
// comes back only as its exit status, so each check on its outcome carries the probe's output to
// show which expectation failed.
TEST(ProgressWindowOnWayland, TheMainWindowStaysInReachForTheWholeRun)
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
        GTEST_SKIP() << "weston is not installed: the Wayland checks are skipped";
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    // Without the plugin the probe could not come up on Wayland, and the test would fail instead
    // of being skipped.
    if (platforms.entryList({QStringLiteral("libqwayland*")}).isEmpty())
        GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed: skipped";

    // Declared before the processes, so the folder is removed only after their destructors have
    // run.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = QStringLiteral("zenrik-test-wayland");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Neither child inherits the desktop session's displays. WAYLAND_DISPLAY returns further down,
    // for the probe only: the compositor holds its own copy of the environment by then.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));

    QProcess compositor;
    compositor.setProcessEnvironment(env);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--socket=") + socket, QStringLiteral("--no-config"),
                              QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                              QStringLiteral("--height=768")});
    if (!compositor.waitForStarted(10000))
        GTEST_SKIP() << "weston did not start: the Wayland checks are skipped";
    // The socket appears once weston listens; on a loaded machine that has taken seconds.
    const QString socketPath = runtime.filePath(socket);
    // At most 200 waits of 50 ms, 10 s in all.
    for (int i = 0;
         i < 200 && !QFile::exists(socketPath) && compositor.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    if (!QFile::exists(socketPath)) {
        compositor.kill();
        // Waiting for the end also collects the remaining output, which the skip message quotes.
        compositor.waitForFinished(5000);
        GTEST_SKIP() << "weston's headless backend did not start here: "
                     << compositor.readAll().right(600).toStdString();
    }

    QProcess probe;
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(ZENRIK_WAYLAND_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted(10000));
    // The probe's own waits come to about 32 s at most: 10 s for the main window and 10.9 s in
    // each of two rounds.
    const bool finished = probe.waitForFinished(90000);
    const QString output = QString::fromLocal8Bit(probe.readAll());
    // The compositor is stopped before the assertions, since a failed ASSERT_TRUE leaves the test
    // at once.
    compositor.terminate();
    if (!compositor.waitForFinished(5000)) {
        compositor.kill();
        compositor.waitForFinished(5000);
    }
    ASSERT_TRUE(finished) << output.toStdString();
    // After a crash the exit code means nothing, so the exit status is checked as well.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

} // namespace
