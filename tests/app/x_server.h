#pragma once

// What the tests of the built program share: an X server of their own, xdotool on it, and the
// program's start and end as a user and a desktop make them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

// An Xvfb of our own on a free display, so tests never share one.
class XServer
{
public:
    ~XServer()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            proc_.waitForFinished(3000);
        }
    }
    // Xvfb chooses a free display itself and writes its number (-displayfd) once it accepts
    // connections: no other server can take the display between the choice and the start, and
    // no client connects before the server listens, however slowly a loaded machine starts it.
    // It never resets (-noreset): by default it resets whenever its last client leaves, and a
    // program that connects while one of the test's xdotool calls has just left finds no
    // server.
    bool start(QString *why)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *why = QStringLiteral("Xvfb is not installed");
            return false;
        }
        proc_.setStandardErrorFile(QProcess::nullDevice());
        proc_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray said;
        if (proc_.waitForStarted(10000)) {
            QElapsedTimer t;
            t.start();
            while (!said.contains('\n') && proc_.state() == QProcess::Running &&
                   t.elapsed() < 20000) {
                proc_.waitForReadyRead(100);
                said += proc_.readAllStandardOutput();
            }
        }
        bool isNumber = false;
        const int n = said.trimmed().toInt(&isNumber);
        if (!isNumber || proc_.state() != QProcess::Running) {
            proc_.kill();
            proc_.waitForFinished(1000);
            *why = QStringLiteral("no X server could be started");
            return false;
        }
        display_ = QStringLiteral(":%1").arg(n);
        return true;
    }
    // The same for a test that drives the program with xdotool: false, and why, also where
    // xdotool is not installed.
    bool startForXdotool(QString *why)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            *why = QStringLiteral("xdotool is not installed");
            return false;
        }
        return start(why);
    }
    QString display() const { return display_; }

    // Starts `path` on this display through xcb with SDL's audio driver `audioDriver` (and, for
    // the disk driver, the file it writes); the program's error output goes to the test's.
    bool launch(QProcess &program, const QString &path, const QString &audioDriver,
                const QString &audioFile = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), audioDriver);
        if (!audioFile.isEmpty())
            env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), audioFile);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(path, {});
        return program.waitForStarted(5000);
    }

private:
    QProcess proc_;
    QString display_;
};

inline QString xdotool(const QString &display, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(timeoutMs);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The first visible window whose name matches, polled every 20 ms (xdotool's own --sync polls
// every 500 ms); empty when none came within timeoutMs. Only mapped windows count: the main
// window's native window exists, hidden, while the splash is up.
inline QString visibleWindow(const QString &display, const QString &name, int timeoutMs)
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
        QThread::msleep(20);
    } while (t.elapsed() < timeoutMs);
    return {};
}

// A click on the main window's START: the middle of the button, 2520 + 1815 / 2 and
// 120 + 855 / 2 twips at 15 per pixel.
inline void clickStart(const QString &display, const QString &mainWindow)
{
    xdotool(display, {QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow,
                      QStringLiteral("228"), QStringLiteral("36"), QStringLiteral("click"),
                      QStringLiteral("1")});
}

// Asks the program to end as a desktop's logout does (SIGTERM), and kills it where it has not
// ended within 5 s.
inline void endProgram(QProcess &program)
{
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(2000);
    }
}
