#include "accessibility_bus.h"
#include "x_server.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Node = AccessibilityBus::Node;

std::optional<Node> findNode(const std::vector<Node> &tree, const QString &role,
                             const QString &name)
{
    for (const Node &n : tree) {
        if (n.role == role && n.name == name)
            return n;
    }
    return std::nullopt;
}

// Polls the tree until `role` named `name` is in it, up to timeoutMs.
std::optional<Node> awaitNode(const AccessibilityBus &bus, const QString &role, const QString &name,
                              int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        if (std::optional<Node> n = findNode(bus.tree(), role, name))
            return n;
        QThread::msleep(200);
    } while (t.elapsed() < timeoutMs);
    return std::nullopt;
}

// The built program under a real X server, read as a screen reader reads it: through the
// desktop's accessibility bus. START is pressed through the bus, as a reader presses it.
TEST(ScreenReader, ReadsTheControlsAndTheDialOfTheRunningProgram)
{
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();
    AccessibilityBus bus;
    if (!bus.start(x.display(), &why))
        GTEST_SKIP() << why.toStdString();

    QProcess zenrik;
    QProcessEnvironment env = bus.programEnvironment(x.display());
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    zenrik.setProcessEnvironment(env);
    zenrik.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zenrik.start(QStringLiteral(ZENRIK_BIN), {});
    ASSERT_TRUE(zenrik.waitForStarted(5000));
    const auto quit = qScopeGuard([&zenrik] { endProcess(zenrik); });

    // The main window, once the splash has loaded it.
    ASSERT_TRUE(awaitNode(bus, QStringLiteral("frame"), QStringLiteral("Zenrik ver.1.20"), 30000))
        << "the main window never came onto the accessibility bus";
    const std::vector<Node> tree = bus.tree();

    const struct
    {
        const char *role;
        QString name;
        QString described; // a part of the description; empty: none is needed
    } controls[] = {
        {"text", "TIME :", "経過時間"},
        {"push button", "START", {}},
        {"text", "Interval :", "間隔"},
        {"scroll bar", "Interval :", "間隔"},
        {"panel", "SOUND OPTION", "ビープ音"},
        {"radio button", "0 Beep", "間隔の終わりに鳴る音"},
        {"radio button", "3 Wave", "3 秒前"},
        {"radio button", "4 MIDI", "予告"},
        {"text", "予告の秒数", "予告"},
        {"push button", "<< OPTION", "閉じ"},
        {"menu item", "Exit", {}},
    };
    for (const auto &c : controls) {
        const QString role = QString::fromLatin1(c.role);
        SCOPED_TRACE((role + u' ' + c.name).toStdString());
        const std::optional<Node> n = findNode(tree, role, c.name);
        ASSERT_TRUE(n.has_value());
        EXPECT_TRUE(n->description.contains(c.described)) << n->description.toStdString();
    }
    // Every part a reader stops at has a name; fillers, separators, panels and the menu bar are
    // passed through.
    for (const Node &n : tree) {
        static const QStringList passed = {"application", "filler", "separator", "panel",
                                           "menu bar"};
        EXPECT_TRUE(passed.contains(n.role) || !n.name.trimmed().isEmpty())
            << n.role.toStdString() << " at " << n.path.toStdString();
    }
    // The interval's spin control reads the interval itself.
    const std::optional<Node> spin =
        findNode(tree, QStringLiteral("scroll bar"), QStringLiteral("Interval :"));
    ASSERT_TRUE(spin.has_value());
    const QString value = QStringLiteral("org.a11y.atspi.Value");
    EXPECT_EQ(bus.property(*spin, value, QStringLiteral("CurrentValue")).toDouble(), 10.0);
    EXPECT_EQ(bus.property(*spin, value, QStringLiteral("MinimumValue")).toDouble(), 3.0);

    // Option, Progress bar, 1/2, and START, each through the bus, once the splash has gone and
    // the window is the user's.
    QElapsedTimer splash;
    splash.start();
    while (findNode(bus.tree(), QStringLiteral("filler"), QStringLiteral("Form2")) &&
           splash.elapsed() < 30000)
        QThread::msleep(200);
    ASSERT_FALSE(findNode(bus.tree(), QStringLiteral("filler"), QStringLiteral("Form2")))
        << "the splash stayed up";
    const std::optional<Node> half =
        findNode(tree, QStringLiteral("menu item"), QStringLiteral("1/2"));
    ASSERT_TRUE(half.has_value());
    const QString action = QStringLiteral("org.a11y.atspi.Action");
    bus.call(half->service, half->path, action, QStringLiteral("DoAction"), {0});
    const std::optional<Node> start =
        findNode(tree, QStringLiteral("push button"), QStringLiteral("START"));
    ASSERT_TRUE(start.has_value());
    bus.call(start->service, start->path, action, QStringLiteral("DoAction"), {0});

    const std::optional<Node> dial =
        awaitNode(bus, QStringLiteral("progress bar"), QStringLiteral("進み具合"), 15000);
    ASSERT_TRUE(dial.has_value()) << "no dial on the bus after START";
    EXPECT_TRUE(dial->description.contains(QStringLiteral("秒")));
    EXPECT_EQ(bus.property(*dial, value, QStringLiteral("MinimumValue")).toDouble(), 0.0);
    EXPECT_EQ(bus.property(*dial, value, QStringLiteral("MaximumValue")).toDouble(), 10.0);
    EXPECT_TRUE(findNode(bus.tree(), QStringLiteral("push button"), QStringLiteral("STOP")));
    // The time display reads as the run's time.
    const std::optional<Node> time =
        findNode(tree, QStringLiteral("text"), QStringLiteral("TIME :"));
    ASSERT_TRUE(time.has_value());
    const QDBusMessage shown =
        bus.call(time->service, time->path, QStringLiteral("org.a11y.atspi.Text"),
                 QStringLiteral("GetText"), {0, -1});
    ASSERT_FALSE(shown.arguments().isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^00:00:[0-5][0-9]$"))
                    .match(shown.arguments().constFirst().toString())
                    .hasMatch())
        << shown.arguments().constFirst().toString().toStdString();

    // The dial moves on with the run: within the interval always, and to another second within
    // a few (generous: a loaded machine may hold the reply or the pass back).
    const double first = bus.property(*dial, value, QStringLiteral("CurrentValue")).toDouble();
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 10.0);
    QElapsedTimer t;
    t.start();
    double later = first;
    while (later == first && t.elapsed() < 15000) {
        QThread::msleep(250);
        later = bus.property(*dial, value, QStringLiteral("CurrentValue")).toDouble();
    }
    EXPECT_NE(later, first) << "the dial read " << first << " for 15 s";
    EXPECT_GE(later, 0.0);
    EXPECT_LE(later, 10.0);
}

} // namespace
