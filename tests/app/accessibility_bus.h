/*
 * Runs a session bus and the accessibility launcher as child processes, then reads what programs
 * show there over a separate reader connection. A test calls start() first and goes on only when
 * it returns true. It then launches its program with programEnvironment(), which points the
 * program at the same buses, and reads the objects with tree(), property() or call(). Those reads
 * all go through the one reader connection that start() opens, and each blocks until a reply or a
 * timeout.
 */
#pragma once

// A private session bus and, on it, the accessibility bus a desktop gives screen readers
// (at-spi-bus-launcher, which starts that bus and its registry), and a reader's view of them: the
// tree of accessible objects a program shows there, read through the AT-SPI interfaces.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <vector>

// One process of the fixture, asked to end and killed when it does not.
inline void endProcess(QProcess &p)
{
    // Covers a start() that gave up before launching this process.
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    // At worst 3 s and then 2 s pass here, so ending both processes takes at most about 10 s.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

class AccessibilityBus
{
public:
    ~AccessibilityBus()
    {
        // Qt keeps named connections for the whole process and hands back the existing one when a
        // name is used again. Dropping both names lets a later fixture connect to its own buses;
        // two fixtures alive at once would share connections.
        QDBusConnection::disconnectFromBus(readerName);
        QDBusConnection::disconnectFromBus(sessionName);
        // The launcher ends the accessibility bus it started, and the registry ends with it.
        endProcess(launcher_);
        // The session bus goes last because the launcher is its client.
        endProcess(session_);
    }

    // Starts both buses for programs on `display`; false with the reason when it cannot.
    bool start(const QString &display, QString *why)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (daemon.isEmpty() || !QFile::exists(launcher)) {
            *why = QStringLiteral("dbus-daemon or at-spi2-core is not installed");
            return false;
        }
        if (!runtime_.isValid()) {
            *why = QStringLiteral("no folder for the buses' sockets");
            return false;
        }
        session_.setStandardErrorFile(QProcess::nullDevice());
        // With --nofork the daemon stays the direct child that endProcess() can end;
        // --print-address makes it write its address as one line on standard output.
        session_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        QElapsedTimer t;
        t.start();
        QByteArray said;
        // The address may arrive in pieces, so output is gathered in slices of up to 100 ms until
        // the line is complete. A daemon that fails to start, exits early or stays silent for 20 s
        // ends the loop too.
        while (session_.waitForStarted(5000) && !said.contains('\n') &&
               session_.state() == QProcess::Running && t.elapsed() < 20000) {
            session_.waitForReadyRead(100);
            said += session_.readAllStandardOutput();
        }
        sessionAddress_ = QString::fromLocal8Bit(said).trimmed();
        if (sessionAddress_.isEmpty()) {
            *why = QStringLiteral("no session bus could be started");
            return false;
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
        env.insert(QStringLiteral("DISPLAY"), display);
        // The same private folder is given to the launcher here and to the program in
        // programEnvironment(), apart from the runtime folder of the user's own desktop.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        launcher_.setProcessEnvironment(env);
        launcher_.setStandardErrorFile(QProcess::nullDevice());
        launcher_.setStandardOutputFile(QProcess::nullDevice());
        launcher_.start(launcher, {QStringLiteral("--launch-immediately")});

        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress_, sessionName);
        // The name is asked for without starting it: the session bus would otherwise start a
        // launcher of its own.
        while (t.elapsed() < 30000 && launcher_.state() != QProcess::NotRunning) {
            const QDBusMessage owned =
                session.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("NameHasOwner"))
                             << QStringLiteral("org.a11y.Bus"));
            if (!owned.arguments().isEmpty() && owned.arguments().constFirst().toBool())
                break;
            // The 30 s limit counts from the launch of the session bus, since t is not restarted
            // for this wait.
            QThread::msleep(50);
        }
        const QDBusMessage address =
            session.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                         QDBus::Block, 10000);
        // The wait above can also end by timeout or by the launcher's exit, so the reply to
        // GetAddress decides.
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
            *why = QStringLiteral("the accessibility bus did not start");
            return false;
        }
        // The accessibility bus is a bus of its own with its own address; the session bus only
        // tells where it is.
        reader_ =
            QDBusConnection::connectToBus(address.arguments().constFirst().toString(), readerName);
        if (!reader_.isConnected()) {
            *why = QStringLiteral("the accessibility bus does not answer");
            return false;
        }
        return true;
    }

    // What a program started with it needs to find the buses and to speak on them.
    QProcessEnvironment programEnvironment(const QString &display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // Forces X11, so the program opens on the given display even when the tests run in a
        // Wayland session.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        // As with a screen reader running: the desktop's switch is not there to turn it on.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return env;
    }

    // One accessible object as a reader sees it.
    struct Node
    {
        // Only the pair identifies an object: different programs may use the same path.
        QString service, path;
        QString role, name, description;
    };

    // Every object of every program on the bus, parents before their children.
    std::vector<Node> tree() const
    {
        std::vector<Node> nodes;
        // The registry's root lists the running programs. It is only the starting point and is not
        // itself among the nodes.
        for (const auto &[service, path] :
             children(QStringLiteral("org.a11y.atspi.Registry"),
                      QStringLiteral("/org/a11y/atspi/accessible/root")))
            walk(service, path, nodes, 0);
        return nodes;
    }

    // Get wraps the value in a D-Bus variant, which is unwrapped here. A reply without arguments
    // gives an invalid QVariant, whose toString() is an empty string.
    QVariant property(const Node &n, const QString &interface, const QString &name) const
    {
        const QDBusMessage reply =
            call(n.service, n.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name});
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // Waits at most 10 s for each call, without running the caller's event loop.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &args = {}) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return reader_.call(m, QDBus::Block, 10000);
    }

private:
    static constexpr char sessionName[] = "zenrik-test-session";
    static constexpr char readerName[] = "zenrik-test-reader";

    std::vector<std::pair<QString, QString>> children(const QString &service,
                                                      const QString &path) const
    {
        std::vector<std::pair<QString, QString>> found;
        const QDBusMessage reply = call(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                        QStringLiteral("GetChildren"));
        // An object that vanished or does not answer counts as having no children, so the rest of
        // the walk goes on.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return found;
        // Qt does not turn an array of (service, path) structures into a list by itself, so it is
        // read by hand, with each begin matched by its end.
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString s;
            QDBusObjectPath p;
            list.beginStructure();
            list >> s >> p;
            list.endStructure();
            // The child's own service is kept, as it can differ from the parent's: the registry's
            // children belong to other programs.
            found.emplace_back(s, p.path());
        }
        list.endArray();
        return found;
    }

    void walk(const QString &service, const QString &path, std::vector<Node> &nodes,
              int depth) const
    {
        // Levels 0 to 20 are recorded. An object that listed itself as its only child would appear
        // 21 times instead of recursing without end.
        if (depth > 20)
            return;
        Node n{service, path, {}, {}, {}};
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        const QDBusMessage role = call(service, path, accessible, QStringLiteral("GetRoleName"));
        if (!role.arguments().isEmpty())
            n.role = role.arguments().constFirst().toString();
        n.name = property(n, accessible, QStringLiteral("Name")).toString();
        n.description = property(n, accessible, QStringLiteral("Description")).toString();
        // Added before the descent, which puts parents ahead of their children.
        nodes.push_back(n);
        for (const auto &[s, p] : children(service, path))
            walk(s, p, nodes, depth + 1);
    }

    // Declared first and so destroyed last, which removes the folder only after the processes
    // using it have ended.
    QTemporaryDir runtime_;
    QProcess session_;
    QProcess launcher_;
    QString sessionAddress_;
    // QDBusConnection has no default constructor; this unconnected one holds the place until
    // start() assigns the real one.
    QDBusConnection reader_{QString()};
};
