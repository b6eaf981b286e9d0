// The built program says nothing on standard error when nothing is wrong, and a fault once, in
// its own words: without any sound output (no sound server, no sound card), through a run whose
// every cue tries the output again; and on a Wayland desktop with no X11 display at all.
#include "x_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString visibleWindow(const QString &display, const QString &name, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        const QString found =
            xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), name})
                .section(u'\n', 0, 0);
        if (!found.isEmpty())
            return found;
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return {};
}

// Asks the program to end as a desktop's logout does, and gives what it wrote on stderr.
QStringList endAndReadErrors(QProcess &zenrik)
{
    zenrik.terminate();
    if (!zenrik.waitForFinished(5000)) {
        zenrik.kill();
        zenrik.waitForFinished(2000);
    }
    return QString::fromLocal8Bit(zenrik.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
}

// No sound server on the session (an empty runtime folder, no server named) and an ALSA card that
// does not exist: the start-up's check and each of the run's cues find no output, and the ALSA
// library's own lines about it would come every time. One line of the program's says it once.
TEST(QuietStart, WithoutAnySoundOutputTheFaultIsSaidOnceInTheProgramsWords)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"SDL_AUDIODRIVER", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
                             "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("ALSA_CARD"), QStringLiteral("ZenrikNoSuchCard"));
    QProcess zenrik;
    zenrik.setProcessEnvironment(env);
    zenrik.start(QStringLiteral(ZENRIK_BIN), {});
    ASSERT_TRUE(zenrik.waitForStarted(5000));

    const QString window = visibleWindow(x.display(), QStringLiteral("^Zenrik ver"), 15000);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    // The program's note on the screen, over the window: OK, then START, and through the first
    // four cues (7 to 10 s after START), each of which opens the output anew.
    const QString box = visibleWindow(x.display(), QStringLiteral("^Zenrik$"), 10000);
    ASSERT_FALSE(box.isEmpty()) << "no box said that there is no sound output";
    xdotool(x.display(),
            {QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")});
    QThread::msleep(500);
    xdotool(x.display(),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("228"),
             QStringLiteral("36"), QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(12000);
    ASSERT_EQ(zenrik.state(), QProcess::Running) << "the program ended during the run";
    const QStringList lines = endAndReadErrors(zenrik);

    const std::string all = lines.join(u'\n').toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("zenrik: "))) << "not the program's: " << all;
    EXPECT_EQ(lines.filter(QStringLiteral("zenrik: no audio output")).size(), 1) << all;
}

// Weston with no X server beside it, and the platform left to the program: it starts on Wayland
// without the toolkit's warnings about the X11 platform it could not start first.
TEST(QuietStart, OnAWaylandOnlyDesktopNothingIsSaid)
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
        GTEST_SKIP() << "weston is not installed";
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    if (platforms.entryList({QStringLiteral("libqwayland*")}).isEmpty())
        GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed";

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = QStringLiteral("zenrik-quiet-wayland");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.path());
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
        env.remove(QString::fromLatin1(name));

    QProcess compositor;
    compositor.setProcessEnvironment(env);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--socket=") + socket, QStringLiteral("--no-config"),
                              QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                              QStringLiteral("--height=768")});
    if (!compositor.waitForStarted(10000))
        GTEST_SKIP() << "weston did not start";
    const auto stopCompositor = [&compositor] {
        compositor.terminate();
        if (!compositor.waitForFinished(5000)) {
            compositor.kill();
            compositor.waitForFinished(5000);
        }
    };
    // The socket appears once weston listens; on a loaded machine that has taken seconds.
    const QString socketPath = runtime.filePath(socket);
    for (int i = 0;
         i < 200 && !QFile::exists(socketPath) && compositor.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    if (!QFile::exists(socketPath)) {
        stopCompositor();
        GTEST_SKIP() << "weston's headless backend did not start here: "
                     << compositor.readAll().right(600).toStdString();
    }

    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    QProcess zenrik;
    zenrik.setProcessEnvironment(env);
    zenrik.start(QStringLiteral(ZENRIK_BIN), {});
    ASSERT_TRUE(zenrik.waitForStarted(5000));
    // Past the splash's three seconds, with the main window up.
    QThread::msleep(4500);
    const bool running = zenrik.state() == QProcess::Running;
    const QStringList lines = endAndReadErrors(zenrik);
    stopCompositor();
    EXPECT_TRUE(running) << "the program did not start: " << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

} // namespace
