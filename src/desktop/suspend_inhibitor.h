#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

class QDBusMessage;

// Keeps the desktop from suspending itself for want of input while a timer run is on: a run of
// an hour has nobody at the keyboard, and every cue after an automatic suspend would be lost.
// Only the automatic action is held back; the screen may still blank and lock, and a suspend the
// user asks for goes ahead.
//
// hold() asks the freedesktop portal's Inhibit (flag suspend) on the session bus, and where no
// portal answers, logind's Inhibit("idle", ..., "block") on the system bus, whose descriptor the
// kernel closes if the program dies. With neither the run simply goes on, and nothing is shown.
// The buses are connected at the first hold(), not before, so the start-up never waits on them;
// every call goes out asynchronously and its answer comes through the event loop, so a bus or
// a service that never answers holds up nothing. An answer that comes after release() (or after
// a later hold() asked anew) gives its inhibitor back at once.
//
// The buses' addresses are read at the first hold(): DBUS_SESSION_BUS_ADDRESS (else the
// runtime folder's `bus`) and DBUS_SYSTEM_BUS_ADDRESS (else the standard system socket).
//
// Threads: every call, and every answer, on the thread that made the object (the interface
// thread). The connections are private to the object, under names of their own.
class SuspendInhibitor : public QObject
{
    Q_OBJECT
public:
    // What the desktop is told: the application's name and, in the user's language, why.
    SuspendInhibitor(const QString &who, const QString &why, QObject *parent = nullptr);
    ~SuspendInhibitor() override; // gives back what is held and leaves both buses

    // Asks for the inhibitor, unless it is already held or asked for. Returns at once.
    void hold();
    // Gives back the inhibitor, or drops the question still on its way. Returns at once.
    void release();

    enum class Holder { None, Portal, Logind };
    // What holds the inhibitor now; None also while the question is on its way.
    Holder holder() const { return holder_; }
    // A question to the portal or to logind is on its way.
    bool asking() const { return asking_; }

signals:
    // The inhibitor was taken or given back, or a question came back without it.
    void changed();

private:
    void askPortal(quint64 ask);
    void askLogind(quint64 ask);
    void portalAnswered(quint64 ask, const QDBusMessage &answer);
    void logindAnswered(quint64 ask, const QDBusMessage &answer);
    void closePortalRequest(const QDBusObjectPath &handle);
    void closeDescriptor();
    // The named private connection to a bus, opened the first time it is asked for (and again
    // while it is not connected).
    QDBusConnection &bus(bool system);

    QString who_;
    QString why_;
    QString sessionName_;
    QString systemName_;
    QDBusConnection session_{QString()};
    QDBusConnection system_{QString()};
    bool sessionOpened_ = false;
    bool systemOpened_ = false;

    // Each hold() is a new question; an answer to an older one is given back as it comes.
    quint64 ask_ = 0;
    bool wanted_ = false;
    bool asking_ = false;
    Holder holder_ = Holder::None;
    QDBusObjectPath portalHandle_; // the portal's request, while it holds
    int logindFd_ = -1;            // logind's descriptor, while it holds
};
