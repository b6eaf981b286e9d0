/*
 * Calls enter through handleMessage(), are queued to the object's own thread and sorted there by
 * take(), which records an Inhibit call, marks calls released on a Close, or replies with an
 * error. Each recorded call gets one entry in calls_, messages_, writeEnds_ and watches_, and its
 * index ties the four together, so entries are appended in step and not removed. answer() uses the
 * kept message to reply, either from take() or later from answerHeld(). For logind the release is
 * seen through a pipe instead of a Close: the caller gets the write end and watchDescriptor()
 * waits for end of file on the read end.
 */
#include "inhibit_stand_in.h"

#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Registered with SubPath, so one object receives the calls for the service paths and for the
// request paths below them.
const QString standInRoot = QStringLiteral("/org/freedesktop");

struct Method
{
    const char *path;
    const char *interface;
};

Method inhibitMethod(InhibitStandIn::Kind kind)
{
    switch (kind) {
    case InhibitStandIn::Kind::Portal:
        return {"/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit"};
    case InhibitStandIn::Kind::Logind:
        return {"/org/freedesktop/login1", "org.freedesktop.login1.Manager"};
    case InhibitStandIn::Kind::PortalBackend:
        return {"/org/freedesktop/portal/desktop", "org.freedesktop.impl.portal.Inhibit"};
    }
    return {"", ""};
}

// The request's object path the portal gives a caller: its unique name without the colon, dots
// as underscores, and a token.
QString requestPath(const QString &sender, int token)
{
    // For example, sender ":1.42" with token 0 gives ".../request/1_42/zenrik0".
    QString name = sender.mid(1);
    name.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/zenrik%2")
        .arg(name)
        .arg(token);
}

} // namespace

InhibitStandIn::InhibitStandIn(Kind kind, QDBusConnection bus, Answer answer)
    : kind_(kind), bus_(bus), answerMode_(answer)
{
    // The object goes on the bus before the name, so a caller that sees the name finds something
    // answering behind it.
    registered_ = bus_.isConnected() &&
                  bus_.registerVirtualObject(standInRoot, this, QDBusConnection::SubPath) &&
                  bus_.registerService(serviceName(kind));
    callers_ =
        new QDBusServiceWatcher(QString(), bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(callers_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString &name) { left_.insert(name); });
}

InhibitStandIn::~InhibitStandIn()
{
    if (registered_) {
        bus_.unregisterService(serviceName(kind_));
        bus_.unregisterObject(standInRoot, QDBusConnection::UnregisterTree);
    }
    // Write ends still here belong to calls that were not answered; answer() sets the others to
    // -1.
    for (int fd : writeEnds_)
        if (fd >= 0)
            ::close(fd);
    for (auto &watch : watches_) {
        if (!watch)
            continue;
        // The notifier is the only member that knows the read end, so the number is taken from it
        // first. The notifier goes before the close, as it must not watch a closed descriptor.
        const int fd = int(watch->socket());
        watch.reset();
        ::close(fd);
    }
}

QString InhibitStandIn::serviceName(Kind kind)
{
    switch (kind) {
    case Kind::Portal:
        return QStringLiteral("org.freedesktop.portal.Desktop");
    case Kind::Logind:
        return QStringLiteral("org.freedesktop.login1");
    case Kind::PortalBackend:
        return QStringLiteral("org.freedesktop.impl.portal.desktop.zenriktest");
    }
    return {};
}

QString InhibitStandIn::introspect(const QString &) const
{
    return {};
}

bool InhibitStandIn::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    // QtDBus may call this on its own thread: the work is done on the stand-in's.
    QMetaObject::invokeMethod(
        this, [this, message] { take(message); }, Qt::QueuedConnection);
    // True tells QtDBus that the message is dealt with, so it sends no error of its own; the reply
    // follows from take() or answer().
    return true;
}

void InhibitStandIn::take(const QDBusMessage &message)
{
    const Method inhibit = inhibitMethod(kind_);
    if (message.member() == QLatin1String("Inhibit") &&
        message.path() == QLatin1String(inhibit.path) &&
        message.interface() == QLatin1String(inhibit.interface)) {
        Call call;
        call.sender = message.service();
        call.arguments = message.arguments();
        // The token is the number of calls recorded so far, which keeps handles distinct even for
        // one sender. A backend is instead told its handle, in the call's first argument.
        if (kind_ == Kind::Portal)
            call.handle = requestPath(call.sender, int(calls_.size()));
        else if (kind_ == Kind::PortalBackend && !call.arguments.isEmpty())
            call.handle = call.arguments.first().value<QDBusObjectPath>().path();
        callers_->addWatchedService(call.sender);
        calls_.append(call);
        messages_.append(message);
        writeEnds_.append(-1);
        watches_.append(nullptr);
        if (kind_ == Kind::Logind) {
            int ends[2];
            // Close-on-exec keeps a program started meanwhile from inheriting the write end, which
            // would hold back the end of file after the caller let go.
            if (::pipe2(ends, O_CLOEXEC) == 0) {
                writeEnds_.last() = ends[1];
                watchDescriptor(int(calls_.size()) - 1, ends[0]);
            }
        }
        // Comes last, since answer() looks up the message and the write end by index.
        if (answerMode_ == Answer::AtOnce)
            answer(int(calls_.size()) - 1);
        return;
    }
    const bool close =
        message.member() == QLatin1String("Close") &&
        (message.interface() == QLatin1String("org.freedesktop.portal.Request") ||
         message.interface() == QLatin1String("org.freedesktop.impl.portal.Request"));
    if (close && kind_ != Kind::Logind) {
        // Matched by path alone; a Close for an unknown path changes no call but still gets its
        // reply.
        for (Call &call : calls_)
            if (call.handle == message.path())
                call.released = true;
        bus_.send(message.createReply());
        return;
    }
    bus_.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
}

void InhibitStandIn::answer(int index)
{
    Call &call = calls_[index];
    // A D-Bus call takes one reply, so answerHeld() can run over all calls repeatedly.
    if (call.answered)
        return;
    call.answered = true;
    const QDBusMessage &message = messages_[index];
    switch (kind_) {
    case Kind::Portal:
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(call.handle))));
        break;
    case Kind::PortalBackend:
        bus_.send(message.createReply());
        break;
    case Kind::Logind: {
        const int end = writeEnds_[index];
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so this end stays open
        // here until closed below.
        bus_.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(end))));
        // From here only the caller holds the write end: its close is the end's EOF.
        if (end >= 0)
            ::close(end);
        writeEnds_[index] = -1;
        break;
    }
    }
}

void InhibitStandIn::answerHeld()
{
    for (int i = 0; i < calls_.size(); ++i)
        answer(i);
}

void InhibitStandIn::watchDescriptor(int index, int readEnd)
{
    auto watch = std::make_shared<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    // Captures the index, not a reference to the call, because calls_ may move its elements as it
    // grows.
    connect(watch.get(), &QSocketNotifier::activated, this, [this, index, readEnd] {
        char byte;
        // A byte written by the caller is swallowed and is no release.
        if (::read(readEnd, &byte, 1) > 0)
            return;
        calls_[index].released = true;
        // A pipe at end of file stays readable, so the notifier would otherwise fire on every turn
        // of the event loop.
        watches_[index]->setEnabled(false);
    });
    watches_[index] = watch;
}
