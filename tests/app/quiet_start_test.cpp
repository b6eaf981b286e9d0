// The built program says nothing on standard error when nothing is wrong, and a fault once, in
// its own words: without any sound output (no sound server, no sound card), through a run whose
// every cue tries the output again; and on a Wayland desktop with no X11 display at all.
#include "weston_compositor.h"
#include "x_server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Asks the program to end as a desktop's logout does, and gives what it wrote on stderr.
QStringList endAndReadErrors(QProcess &zenrik)
{
    endProgram(zenrik);
    return QString::fromLocal8Bit(zenrik.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
}

// No sound server on the session (an empty runtime folder, no server named) and an ALSA card that
// does not exist: the start-up's check and each of the run's cues find no output, and the ALSA
// library's own lines about it would come every time. One line of the program's says it once.
TEST(QuietStart, WithoutAnySoundOutputTheFaultIsSaidOnceInTheProgramsWords)
{
    XServer x;
    QString why;
    if (!x.startForXdotool(&why))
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
    clickStart(x.display(), window);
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
    WestonCompositor compositor;
    QString why;
    if (!compositor.start(QStringLiteral("zenrik-quiet-wayland"), &why))
        GTEST_SKIP() << why.toStdString();

    QProcessEnvironment env = compositor.clientEnvironment();
    env.insert(QStringLiteral("HOME"), compositor.runtimeDir());
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    QProcess zenrik;
    zenrik.setProcessEnvironment(env);
    zenrik.start(QStringLiteral(ZENRIK_BIN), {});
    ASSERT_TRUE(zenrik.waitForStarted(5000));
    // Past the splash's three seconds, with the main window up.
    QThread::msleep(4500);
    const bool running = zenrik.state() == QProcess::Running;
    const QStringList lines = endAndReadErrors(zenrik);
    compositor.stop();
    EXPECT_TRUE(running) << "the program did not start: " << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

} // namespace
