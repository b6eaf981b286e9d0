#include "real_portal.h"

#include "inhibit_stand_in.h"
#include "private_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

namespace {

// A fixed path, not a search of PATH: a portal installed elsewhere counts as not installed.
const QString portalProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal");

} // namespace

RealPortal::RealPortal(PrivateBus &bus)
{
    if (!QFileInfo(portalProgram).isExecutable()) {
        whyNot_ = QStringLiteral("xdg-desktop-portal is not installed");
        return;
    }
    QFile file(dir_.filePath(QStringLiteral("zenriktest.portal")));
    if (!dir_.isValid() || !file.open(QIODevice::WriteOnly)) {
        whyNot_ = QStringLiteral("cannot write the portal file");
        return;
    }
    // UseIn has to match the XDG_CURRENT_DESKTOP set below, or the portal would not pick this
    // backend for the desktop.
    file.write("[portal]\nDBusName=" +
               InhibitStandIn::serviceName(InhibitStandIn::Kind::PortalBackend).toUtf8() +
               "\nInterfaces=org.freedesktop.impl.portal.Inhibit;\nUseIn=zenriktest\n");
    file.close();

    // A copy for the child alone; the test's own environment stays as it is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), dir_.path());
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("zenriktest"));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("portal.log")));
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("portal.log")));
    process_.start(portalProgram, {QStringLiteral("--verbose")});
    if (!process_.waitForStarted(10000)) {
        whyNot_ = QStringLiteral("xdg-desktop-portal did not start: ") + process_.errorString();
        return;
    }
    // Up once it owns the portal's name on the bus (generous: a loaded machine).
    QDBusConnection watch = bus.connect(QStringLiteral("portal-watch"));
    const QString name = InhibitStandIn::serviceName(InhibitStandIn::Kind::Portal);
    const QDeadlineTimer deadline(20000);
    while (process_.state() == QProcess::Running && !watch.interface()->isServiceRegistered(name)) {
        if (deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    // The loop ends on success, exit or timeout alike, so both conditions are checked again to
    // tell them apart.
    if (process_.state() != QProcess::Running || !watch.interface()->isServiceRegistered(name))
        whyNot_ = QStringLiteral("xdg-desktop-portal did not come up on the private bus: ") +
                  QString::fromUtf8(log());
}

RealPortal::~RealPortal()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QByteArray RealPortal::log() const
{
    QFile file(dir_.filePath(QStringLiteral("portal.log")));
    // Only the last 2000 bytes, to keep a failure message short; empty if the log cannot be
    // opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll().right(2000) : QByteArray();
}
