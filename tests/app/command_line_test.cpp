// The command line: what each argument list asks for, that the built program answers --help and
// --version with no display at all, and that it ends with a message and status 1 where there is
// no display to show its window on.
#include "app/command_line.h"
#include "ui/main_window_texts.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Action = CommandLine::Action;

struct Case
{
    const char *name;
    QStringList arguments; // after the program's name
    Action action;
    QString file;    // Run: the expected file; a relative one is taken from the folder
    QString textHas; // Answer, Fail: a part the text must hold
};

QString fromCurrent(const QString &name)
{
    return QDir::current().absoluteFilePath(name);
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineCase : public ::testing::TestWithParam<Case>
{
};

TEST_P(CommandLineCase, GivesTheActionFileAndText)
{
    const Case &c = GetParam();
    const CommandLine got = parseCommandLine(QStringList{QStringLiteral("zenrik")} + c.arguments);
    EXPECT_EQ(int(got.action), int(c.action));
    if (c.action == Action::Run) {
        const QString expected =
            c.file.isEmpty() || QDir::isAbsolutePath(c.file) ? c.file : fromCurrent(c.file);
        EXPECT_EQ(got.file.toStdString(), expected.toStdString());
    } else {
        EXPECT_TRUE(got.file.isEmpty());
        EXPECT_TRUE(got.text.contains(c.textHas)) << got.text.toStdString();
        EXPECT_TRUE(got.text.endsWith(u'\n')) << "the answer ends its line";
    }
}

const QString usage = QStringLiteral("Usage: zenrik [options] [FILE]");
const QString tryHelp = QStringLiteral("Try 'zenrik --help'");

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineCase,
    ::testing::Values(
        Case{"Nothing", {}, Action::Run, {}, {}},
        Case{"RelativeFile", {"set1.zrk"}, Action::Run, "set1.zrk", {}},
        Case{"AbsoluteFileCleaned", {"/data/x/../set1.zrk"}, Action::Run, "/data/set1.zrk", {}},
        Case{"FileUrl", {"file:///data/my%20set.zrk"}, Action::Run, "/data/my set.zrk", {}},
        Case{"FileAfterDoubleDash", {"--", "-set.zrk"}, Action::Run, "-set.zrk", {}},
        Case{"JapaneseName", {"/data/設定.zrk"}, Action::Run, "/data/設定.zrk", {}},
        Case{"Help", {"--help"}, Action::Answer, {}, usage},
        Case{"ShortHelp", {"-h"}, Action::Answer, {}, usage},
        Case{"HelpNamesFile", {"--help"}, Action::Answer, {}, "A parameter file (.zrk)"},
        Case{"HelpWithFile", {"set1.zrk", "--help"}, Action::Answer, {}, usage},
        // Before the toolkit takes out its own options they look unknown: help still answers.
        Case{"HelpBesideToolkitOptions", {"-platform", "xcb", "--help"}, Action::Answer, {}, usage},
        Case{"Version", {"--version"}, Action::Answer, {}, "Zenrik 1.20\n"},
        Case{"ShortVersion", {"-v"}, Action::Answer, {}, "Zenrik 1.20\n"},
        Case{"VersionBesideUnknown", {"--bogus", "--version"}, Action::Answer, {}, "Zenrik 1.20"},
        Case{"HelpWinsOverVersion", {"--version", "--help"}, Action::Answer, {}, usage},
        Case{"UnknownOption", {"--bogus"}, Action::Fail, {}, "Unknown option 'bogus'"},
        Case{"UnknownOptionPointsToHelp", {"--bogus"}, Action::Fail, {}, tryHelp},
        Case{"TwoFiles", {"a.zrk", "b.zrk"}, Action::Fail, {}, "one FILE at most, 2 given"},
        Case{"EmptyFile", {""}, Action::Fail, {}, "FILE is empty"}),
    [](const ::testing::TestParamInfo<Case> &c) { return std::string(c.param.name); });

// The version printed and the version in the window's caption are one number.
TEST(CommandLine, VersionIsTheCaptionsVersion)
{
    const CommandLine got = parseCommandLine({QStringLiteral("zenrik"), QStringLiteral("-v")});
    const QString number = got.text.trimmed().section(u' ', 1);
    EXPECT_EQ(MainWindowTexts::caption.toStdString(), ("Zenrik ver." + number).toStdString());
}

// The built program, with no display and the X11 platform forced: an application object would
// fail to start, so an answer proves it came before one.
struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList &arguments, const QString &platform)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A runtime folder of its own: no compositor's socket can be in it.
    QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZENRIK_BIN), arguments);
    ProgramRun r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    // An abort or a signal counts as no status at all.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(CommandLineProgram, AnswersHelpAndVersionWithoutADisplay)
{
    const ProgramRun help = runProgram({QStringLiteral("--help")}, QStringLiteral("xcb"));
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(usage)) << help.out.toStdString();

    const ProgramRun version = runProgram({QStringLiteral("--version")}, QStringLiteral("xcb"));
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.toStdString(), "Zenrik 1.20\n");
    EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
}

TEST(CommandLineProgram, RefusesWhatItCannotUnderstand)
{
    // After the toolkit took out -platform, the unknown option is what is left to refuse.
    const ProgramRun r = runProgram(
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")},
        QStringLiteral("offscreen"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("zenrik: Unknown option 'bogus'.")))
        << r.err.toStdString();
}

// Without a display a bad command line is still named as such, and only that is said: the
// toolkit's options beside it are not taken for unknown ones.
TEST(CommandLineProgram, NamesABadOptionWithoutADisplay)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        QString says;
    } cases[] = {
        {"an unknown option",
         {QStringLiteral("--bogus")},
         QStringLiteral("Unknown option 'bogus'")},
        {"beside toolkit options",
         {QStringLiteral("-style=fusion"), QStringLiteral("-display"), QStringLiteral(":65530"),
          QStringLiteral("--bogus")},
         QStringLiteral("Unknown option 'bogus'")},
        {"two files",
         {QStringLiteral("a.zrk"), QStringLiteral("b.zrk")},
         QStringLiteral("one FILE at most, 2 given")},
    };
    for (const auto &c : cases) {
        const ProgramRun r = runProgram(c.arguments, QString());
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.out.isEmpty()) << c.name << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("zenrik: ") + c.says))
            << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("display")))
            << c.name << ": " << r.err.toStdString();
        // The message and the hint to --help, nothing of the toolkit's.
        EXPECT_EQ(r.err.count(u'\n'), 2) << c.name << ": " << r.err.toStdString();
    }
}

// The toolkit's own options are taken out as the application object takes them, whatever their
// form; the program's options, its FILE and unknown options stay.
TEST(ToolkitOptions, AreTakenOutWithTheirValues)
{
    const struct
    {
        QStringList arguments; // after the program's name
        QStringList left;
    } cases[] = {
        {{"-platform", "xcb", "set1.zrk"}, {"set1.zrk"}},
        {{"--display", ":1", "--bogus"}, {"--bogus"}},
        {{"-style=fusion", "-stylesheet", "a.qss", "-reverse"}, {}},
        {{"-qwindowgeometry", "100x100+0+0", "-name", "z", "-sync", "--help"}, {"--help"}},
        {{"-nograb", "-title", "-x-", "set1.zrk"}, {"set1.zrk"}},
        {{"-bogus", "-styles", "-platform"}, {"-bogus", "-styles", "-platform"}},
        {{"set1.zrk", "-", "--version"}, {"set1.zrk", "-", "--version"}},
    };
    for (const auto &c : cases) {
        const QStringList got =
            withoutToolkitOptions(QStringList{QStringLiteral("zenrik")} + c.arguments);
        EXPECT_EQ(got, QStringList{QStringLiteral("zenrik")} + c.left)
            << c.arguments.join(u' ').toStdString() << " -> " << got.join(u' ').toStdString();
    }
}

// With no display, the built program says so and ends with 1 instead of the toolkit's abort: with
// the platform left to the program (X11, then Wayland), with X11 named, and with a toolkit option
// the command line may hold.
TEST(CommandLineProgram, EndsWithAMessageWithoutADisplay)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        QString platform;
    } cases[] = {
        {"the program's own choice", {}, QString()},
        {"X11 named", {}, QStringLiteral("xcb")},
        {"Wayland named", {}, QStringLiteral("wayland")},
        {"with a file", {QStringLiteral("set1.zrk")}, QString()},
        {"a toolkit option", {QStringLiteral("-display"), QStringLiteral(":65530")}, QString()},
        {"X11 named on the command line",
         {QStringLiteral("-platform"), QStringLiteral("xcb")},
         QStringLiteral("offscreen")},
    };
    for (const auto &c : cases) {
        const ProgramRun r = runProgram(c.arguments, c.platform);
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.name << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("zenrik: cannot open a display (")))
            << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(u'\n')) << c.name;
    }
}

// Which platform finds its display, over probes that answer from a table: the real connections
// are the built program's business above.
struct DisplayCase
{
    const char *name;
    QStringList arguments;      // after the program's name
    QStringList environment;    // NAME=value
    QStringList x11Servers;     // the X displays that answer
    QStringList waylandSockets; // the Wayland sockets that answer
    bool found;
    QString says; // found: the platform entry that will start; else a part of the message
};

void PrintTo(const DisplayCase &c, std::ostream *os)
{
    *os << c.name;
}

class DisplayCaseTest : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(DisplayCaseTest, FindsTheDisplayOrSaysWhatIsMissing)
{
    const DisplayCase &c = GetParam();
    QProcessEnvironment env;
    for (const QString &pair : c.environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QStringList x11Asked;
    QStringList waylandAsked;
    const DisplayProbe probe{[&](const QByteArray &display) {
                                 x11Asked.append(QString::fromLocal8Bit(display));
                                 return c.x11Servers.contains(QString::fromLocal8Bit(display));
                             },
                             [&](const QByteArray &socket) {
                                 waylandAsked.append(QString::fromLocal8Bit(socket));
                                 return c.waylandSockets.contains(QString::fromLocal8Bit(socket));
                             }};
    const CommandLine got =
        findDisplay(QStringList{QStringLiteral("zenrik")} + c.arguments, env, probe);
    if (c.found) {
        EXPECT_EQ(int(got.action), int(Action::Run)) << got.text.toStdString();
        EXPECT_TRUE(got.text.isEmpty());
        EXPECT_EQ(got.platform, c.says);
    } else {
        EXPECT_EQ(int(got.action), int(Action::Fail));
        EXPECT_TRUE(got.text.contains(c.says)) << got.text.toStdString();
        EXPECT_TRUE(got.text.endsWith(u'\n'));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, DisplayCaseTest,
    ::testing::Values(
        DisplayCase{"X11Answers",
                    {},
                    {"QT_QPA_PLATFORM=xcb;wayland", "DISPLAY=:1"},
                    {":1"},
                    {},
                    true,
                    "xcb"},
        DisplayCase{"NoDisplaySet",
                    {},
                    {"QT_QPA_PLATFORM=xcb;wayland", "XDG_RUNTIME_DIR=/run/user/7"},
                    {},
                    {},
                    false,
                    "X11: DISPLAY is not set; Wayland: no compositor at /run/user/7/wayland-0"},
        DisplayCase{"XServerGone",
                    {},
                    {"QT_QPA_PLATFORM=xcb", "DISPLAY=:5"},
                    {":1"},
                    {},
                    false,
                    "X11: no X server answers at :5"},
        DisplayCase{"WaylandAfterX11",
                    {},
                    {"QT_QPA_PLATFORM=xcb;wayland", "XDG_RUNTIME_DIR=/run/user/7",
                     "WAYLAND_DISPLAY=wayland-1"},
                    {},
                    {"/run/user/7/wayland-1"},
                    true,
                    "wayland"},
        // An X server named but gone: Wayland is the one that starts, and the only one tried.
        DisplayCase{"WaylandAfterAGoneXServer",
                    {},
                    {"QT_QPA_PLATFORM=xcb;wayland", "DISPLAY=:5", "XDG_RUNTIME_DIR=/run/user/7",
                     "WAYLAND_DISPLAY=wayland-1"},
                    {":1"},
                    {"/run/user/7/wayland-1"},
                    true,
                    "wayland"},
        DisplayCase{"WaylandDefaultSocket",
                    {},
                    {"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=/run/user/7"},
                    {},
                    {"/run/user/7/wayland-0"},
                    true,
                    "wayland"},
        DisplayCase{"WaylandSocketAsPath",
                    {},
                    {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=/tmp/w/sock"},
                    {},
                    {"/tmp/w/sock"},
                    true,
                    "wayland"},
        DisplayCase{"WaylandSocketHandedOver",
                    {},
                    {"QT_QPA_PLATFORM=wayland", "WAYLAND_SOCKET=5"},
                    {},
                    {},
                    true,
                    "wayland"},
        DisplayCase{"WaylandWithoutRuntimeFolder",
                    {},
                    {"QT_QPA_PLATFORM=wayland"},
                    {},
                    {},
                    false,
                    "Wayland: XDG_RUNTIME_DIR is not set"},
        // The command line's -platform and -display win over the environment.
        DisplayCase{"PlatformOptionWins",
                    {"-platform", "xcb"},
                    {"QT_QPA_PLATFORM=offscreen"},
                    {},
                    {},
                    false,
                    "X11: DISPLAY is not set"},
        DisplayCase{"DisplayOptionWins",
                    {"--display", ":3", "set1.zrk"},
                    {"QT_QPA_PLATFORM=xcb", "DISPLAY=:1"},
                    {":3"},
                    {},
                    true,
                    "xcb"},
        DisplayCase{"PlatformOptionsAfterAColon",
                    {},
                    {"QT_QPA_PLATFORM=xcb:nograb", "DISPLAY=:1"},
                    {":1"},
                    {},
                    true,
                    "xcb:nograb"},
        DisplayCase{"OffscreenNeedsNoDisplay",
                    {},
                    {"QT_QPA_PLATFORM=offscreen"},
                    {},
                    {},
                    true,
                    "offscreen"},
        DisplayCase{"OffscreenAfterAMissingX11",
                    {"-platform", "xcb;offscreen"},
                    {},
                    {},
                    {},
                    true,
                    "offscreen"},
        DisplayCase{"NoPlatformNamedIsX11", {}, {}, {}, {}, false, "X11: DISPLAY is not set"}),
    [](const ::testing::TestParamInfo<DisplayCase> &c) { return std::string(c.param.name); });

} // namespace
