#include "suspend_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QVariantMap>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString portalRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flags: 1 logout, 2 user switch, 4 suspend, 8 idle (the session marked idle,
// which blanks and locks the screen). Only the suspend.
constexpr quint32 portalSuspend = 4;

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");

// The bus's address from the environment, else where it is on a usual desktop; empty when there
// is none to try.
QString busAddress(bool system)
{
    const QByteArray set = qgetenv(system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
    if (!set.isEmpty())
        return QString::fromLocal8Bit(set);
    if (system)
        return QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QStringLiteral("unix:path=") + socket;
    return {};
}

// Each object's connections have names of their own, so two objects never share one.
QString connectionName(const char *bus)
{
    static std::atomic<int> made{0};
    return QStringLiteral("zenrik-inhibit-%1-%2").arg(QLatin1String(bus)).arg(++made);
}

} // namespace

SuspendInhibitor::SuspendInhibitor(const QString &who, const QString &why, QObject *parent)
    : QObject(parent), who_(who), why_(why), sessionName_(connectionName("session")),
      systemName_(connectionName("system"))
{
}

SuspendInhibitor::~SuspendInhibitor()
{
    release();
    if (sessionOpened_)
        QDBusConnection::disconnectFromBus(sessionName_);
    if (systemOpened_)
        QDBusConnection::disconnectFromBus(systemName_);
}

QDBusConnection &SuspendInhibitor::bus(bool system)
{
    bool &opened = system ? systemOpened_ : sessionOpened_;
    QDBusConnection &connection = system ? system_ : session_;
    const QString &name = system ? systemName_ : sessionName_;
    // A bus that was not there at an earlier START is looked for again: where there is no
    // socket, that is one failed connect().
    if (connection.isConnected())
        return connection;
    if (opened)
        QDBusConnection::disconnectFromBus(name);
    opened = false;
    const QString address = busAddress(system);
    if (!address.isEmpty()) {
        opened = true;
        connection = QDBusConnection::connectToBus(address, name);
    }
    return connection;
}

void SuspendInhibitor::hold()
{
    if (wanted_)
        return;
    wanted_ = true;
    askPortal(++ask_);
}

void SuspendInhibitor::release()
{
    wanted_ = false;
    asking_ = false;
    const Holder was = holder_;
    holder_ = Holder::None;
    if (was == Holder::Portal)
        closePortalRequest(portalHandle_);
    else if (was == Holder::Logind)
        closeDescriptor();
    portalHandle_ = QDBusObjectPath();
    if (was != Holder::None)
        emit changed();
}

void SuspendInhibitor::askPortal(quint64 ask)
{
    QDBusConnection &session = bus(false);
    if (!session.isConnected()) {
        askLogind(ask);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInhibit,
                                                       QStringLiteral("Inhibit"));
    // No parent window: the portal asks nobody for an inhibitor of suspend.
    call << QString() << portalSuspend << QVariantMap{{QStringLiteral("reason"), why_}};
    asking_ = true;
    auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ask](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                portalAnswered(ask, w->reply());
            });
}

void SuspendInhibitor::portalAnswered(quint64 ask, const QDBusMessage &answer)
{
    const bool current = wanted_ && ask == ask_;
    if (answer.type() != QDBusMessage::ReplyMessage) {
        // No portal, or one without Inhibit, or one that never answered: logind is next.
        if (current)
            askLogind(ask);
        return;
    }
    const QList<QVariant> values = answer.arguments();
    const QDBusObjectPath handle =
        values.isEmpty() ? QDBusObjectPath() : values.first().value<QDBusObjectPath>();
    if (!current) {
        closePortalRequest(handle); // stopped before the answer came
        return;
    }
    asking_ = false;
    holder_ = Holder::Portal;
    portalHandle_ = handle;
    emit changed();
}

void SuspendInhibitor::askLogind(quint64 ask)
{
    QDBusConnection &system = bus(true);
    if (!system.isConnected()) {
        asking_ = false;
        emit changed();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager,
                                                       QStringLiteral("Inhibit"));
    // "idle" holds back the automatic idle action (the suspend) only; "block" until the
    // descriptor is closed.
    call << QStringLiteral("idle") << who_ << why_ << QStringLiteral("block");
    asking_ = true;
    auto *watcher = new QDBusPendingCallWatcher(system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ask](QDBusPendingCallWatcher *w) {
                // The answer holds a copy of logind's descriptor: the watcher lets go of it now,
                // not when it is deleted, so that the copy taken below is the only one left.
                const QDBusMessage answer = w->reply();
                static_cast<QDBusPendingCall &>(*w) = QDBusPendingCall::fromCompletedCall({});
                w->deleteLater();
                logindAnswered(ask, answer);
            });
}

void SuspendInhibitor::logindAnswered(quint64 ask, const QDBusMessage &answer)
{
    const bool current = wanted_ && ask == ask_;
    int fd = -1;
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        const auto descriptor = answer.arguments().first().value<QDBusUnixFileDescriptor>();
        if (descriptor.isValid())
            fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
    if (!current) {
        if (fd >= 0)
            ::close(fd); // stopped before the answer came
        return;
    }
    asking_ = false;
    if (fd >= 0) {
        holder_ = Holder::Logind;
        logindFd_ = fd;
    }
    emit changed();
}

void SuspendInhibitor::closePortalRequest(const QDBusObjectPath &handle)
{
    if (handle.path().isEmpty() || !session_.isConnected())
        return;
    session_.asyncCall(QDBusMessage::createMethodCall(portalService, handle.path(), portalRequest,
                                                      QStringLiteral("Close")));
}

void SuspendInhibitor::closeDescriptor()
{
    if (logindFd_ >= 0)
        ::close(logindFd_);
    logindFd_ = -1;
}
