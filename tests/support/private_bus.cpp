/*
 * Starts a dbus-daemon as a child process and learns its address from its standard output. Each
 * failure on the way leaves address_ empty and a reason in whyNot_, and address_ is what running()
 * judges by. Connections handed out later are remembered by name, so the destructor can drop them
 * before it ends the daemon.
 */
#include "private_bus.h"

#include <QFile>
#include <QStandardPaths>

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        whyNot_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    if (!dir_.isValid()) {
        whyNot_ = QStringLiteral("no temporary folder for the bus");
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        whyNot_ = QStringLiteral("cannot write the bus's configuration");
        return;
    }
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(dir_.filePath(QStringLiteral("socket")))
            .toUtf8());
    // Closing flushes the text to disk, so the daemon reads a complete configuration.
    file.close();

    daemon_.setProgram(daemon);
    // Without forking, the daemon stays the child that daemon_ holds, so the destructor's
    // terminate() reaches it.
    daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    // As root it says it cannot raise its descriptor limit, which a test's bus does not need.
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    // The address is its first line, printed once the socket listens.
    QByteArray line;
    // Output may come in fragments, so they are joined until a newline shows the address is whole.
    // The 10 s limit holds for each wait; a timeout or the daemon's exit ends the loop.
    while (!line.contains('\n') && daemon_.waitForReadyRead(10000))
        line += daemon_.readAllStandardOutput();
    if (!line.contains('\n')) {
        whyNot_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        daemon_.kill();
        daemon_.waitForFinished(5000);
        return;
    }
    address_ = QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps a named connection in a process-wide table until it is disconnected by name.
    for (const QString &name : connections_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Unique in the process, so two buses' connections of one name stay apart.
    static int made = 0;
    const QString unique = QStringLiteral("%1-%2").arg(name).arg(++made);
    connections_.append(unique);
    return QDBusConnection::connectToBus(address_, unique);
}
