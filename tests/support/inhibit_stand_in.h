#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <memory>

class QDBusServiceWatcher;
class QSocketNotifier;

// A recording stand-in for the desktop services that take an inhibitor of suspend, on a test's
// own bus: the freedesktop portal (org.freedesktop.portal.Desktop), logind
// (org.freedesktop.login1), or a portal backend that a real xdg-desktop-portal hands its calls
// to. It keeps every Inhibit call it gets with the caller and the arguments, and sees it given
// back: a Close on the call's request object (portal, backend), or the end of logind's
// descriptor closed by every holder of it (the caller's close, or the kernel's when the caller
// dies). It also sees a caller leave the bus.
//
// Threads: everything on the thread that made it; the messages that QtDBus hands it are queued
// to that thread first.
class InhibitStandIn : public QDBusVirtualObject
{
    Q_OBJECT
public:
    enum class Kind { Portal, Logind, PortalBackend };
    // How an Inhibit call is answered: at once, never, or when the test says so.
    enum class Answer { AtOnce, Never, WhenTold };

    struct Call
    {
        QString sender;
        QVariantList arguments;
        QString handle;        // the request's object path (portal, backend)
        bool answered = false; // the answer went out
        bool released = false; // given back
    };

    // Takes the service's name on `bus` and answers there, until it is destroyed.
    InhibitStandIn(Kind kind, QDBusConnection bus, Answer answer = Answer::AtOnce);
    ~InhibitStandIn() override;

    bool registered() const { return registered_; }
    const QList<Call> &calls() const { return calls_; }
    bool left(const QString &sender) const { return left_.contains(sender); }
    // Sends the answers held back under Answer::WhenTold.
    void answerHeld();
    static QString serviceName(Kind kind);

    // QDBusVirtualObject
    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void take(const QDBusMessage &message);
    void answer(int index);
    void watchDescriptor(int index, int readEnd);

    Kind kind_;
    QDBusConnection bus_;
    Answer answerMode_;
    bool registered_ = false;
    QDBusServiceWatcher *callers_ = nullptr;
    QList<Call> calls_;
    QList<QDBusMessage> messages_; // each call's message, for its answer
    QList<int> writeEnds_;         // logind: each call's end to hand over, until answered
    QSet<QString> left_;           // callers seen leaving the bus
    QList<std::shared_ptr<QSocketNotifier>> watches_;
};
