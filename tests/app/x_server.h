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
