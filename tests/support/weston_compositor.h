#pragma once

// A Wayland desktop of the test's own: weston on its headless backend (1024 x 768), with a
// runtime folder and a socket of its own, for the tests that run a window on Wayland with no X
// server beside it.
//
// Threads: one owning thread calls everything.

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

class WestonCompositor
{
public:
    WestonCompositor() = default;
    ~WestonCompositor() { stop(); }
    WestonCompositor(const WestonCompositor &) = delete;
    WestonCompositor &operator=(const WestonCompositor &) = delete;

    // Starts weston with its socket named `socket` and waits until it listens; false, and why,
    // where weston or Qt's Wayland platform (qt6-wayland) is not installed or weston does not
    // start here.
    bool start(const QString &socket, QString *why)
    {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty()) {
            *why = QStringLiteral("weston is not installed");
            return false;
        }
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/platforms"));
        if (platforms.entryList({QStringLiteral("libqwayland*")}).isEmpty()) {
            *why = QStringLiteral("Qt's Wayland platform (qt6-wayland) is not installed");
            return false;
        }
        if (!runtime_.isValid()) {
            *why = QStringLiteral("no runtime folder for weston");
            return false;
        }
        QFile::setPermissions(runtime_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = socket;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
            env.remove(QString::fromLatin1(name));
        clientEnvironment_ = env;
        clientEnvironment_.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);

        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                             QStringLiteral("--socket=") + socket_, QStringLiteral("--no-config"),
                             QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                             QStringLiteral("--height=768")});
        if (!proc_.waitForStarted(10000)) {
            *why = QStringLiteral("weston did not start");
            return false;
        }
        // The socket appears once weston listens; on a loaded machine that has taken seconds.
        const QString socketPath = runtime_.filePath(socket_);
        for (int i = 0; i < 200 && !QFile::exists(socketPath) && proc_.state() == QProcess::Running;
             ++i)
            QThread::msleep(50);
        if (!QFile::exists(socketPath)) {
            stop();
            *why = QStringLiteral("weston's headless backend did not start here: ") +
                   QString::fromLocal8Bit(proc_.readAll().right(600));
            return false;
        }
        return true;
    }

    // Ends weston (SIGTERM, then SIGKILL after 5 s); nothing where it does not run.
    void stop()
    {
        if (proc_.state() == QProcess::NotRunning)
            return;
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

    // The runtime folder that weston's socket is in, which lasts as long as this.
    QString runtimeDir() const { return runtime_.path(); }
    // The test's own environment for a client of this weston: its runtime folder and socket,
    // and neither an X11 display nor a platform chosen for Qt.
    QProcessEnvironment clientEnvironment() const { return clientEnvironment_; }

private:
    QTemporaryDir runtime_;
    QString socket_;
    QProcessEnvironment clientEnvironment_;
    QProcess proc_;
};
