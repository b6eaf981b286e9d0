#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>

#ifndef ZENRIK_VERSION
#error "ZENRIK_VERSION must name the program's version"
#endif

namespace {

const QString programName = QStringLiteral("zenrik");

QString localPath(const QString &argument)
{
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"))) {
        const QUrl url(argument);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Zenrik, an interval timer: it sounds a cue at the end of every interval."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A parameter file (.zrk) to open at start."),
                                 QStringLiteral("[FILE]"));

    const bool parsed = parser.parse(arguments);
    CommandLine result;
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Answer;
        // Qt names the program from its application object, which does not exist yet (or from
        // the path it was started by): the first line names it as it is installed.
        const QString text = parser.helpText();
        result.text = QStringLiteral("Usage: %1 [options] [FILE]").arg(programName) +
                      text.mid(text.indexOf(u'\n'));
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Answer;
        result.text = QStringLiteral("Zenrik " ZENRIK_VERSION "\n");
        return result;
    }

    const QString tryHelp =
        QStringLiteral("\nTry '%1 --help' for more information.\n").arg(programName);
    if (!parsed) {
        result.action = CommandLine::Action::Fail;
        result.text = programName + QStringLiteral(": ") + parser.errorText() + tryHelp;
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        result.action = CommandLine::Action::Fail;
        result.text = programName +
                      QStringLiteral(": one FILE at most, %1 given").arg(files.size()) + tryHelp;
        return result;
    }
    if (!files.isEmpty()) {
        result.file = localPath(files.first());
        if (result.file.isEmpty()) {
            result.action = CommandLine::Action::Fail;
            result.text = programName + QStringLiteral(": FILE is empty") + tryHelp;
        }
    }
    return result;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

int finishCommandLine(const CommandLine &commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::Answer:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Fail:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stderr);
        return 1;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}
