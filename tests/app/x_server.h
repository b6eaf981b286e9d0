#pragma once

// What the tests of the built program share: an X server of their own and xdotool on it.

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
    bool start(QString *why)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *why = QStringLiteral("Xvfb is not installed");
            return false;
        }
        for (int n = 90 + int(QCoreApplication::applicationPid() % 400); n < 900; n += 7) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            proc_.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            proc_.waitForStarted(3000);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 5000 && proc_.state() == QProcess::Running &&
                   !QFile::exists(socket))
                QThread::msleep(50);
            if (proc_.state() == QProcess::Running && QFile::exists(socket)) {
                display_ = QStringLiteral(":%1").arg(n);
                return true;
            }
            proc_.kill();
            proc_.waitForFinished(1000);
        }
        *why = QStringLiteral("no X server could be started");
        return false;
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
