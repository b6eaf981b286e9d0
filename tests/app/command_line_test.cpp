// The command line: what each argument list asks for, and that the built program answers
// --help and --version with no display at all.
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
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZENRIK_BIN), arguments);
    ProgramRun r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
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

} // namespace
