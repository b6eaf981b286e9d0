#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own, on a socket in a temporary folder, with a configuration that
// lets every peer own any name and call anyone: a session or a system bus that no desktop
// shares. A test that needs it skips with whyNot() where none can be started.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool running() const { return !address_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    QString address() const { return address_; }

    // A connection of the test's own to this bus, under `name` (left again at the bus's end).
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString whyNot_;
    QStringList connections_;
};
