#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef ZENRIK_VERSION
#error "ZENRIK_VERSION must name the program's version"
#endif

namespace {

const QString programName = QStringLiteral("zenrik");

// Accepts a plain path or a file: URL and returns a clean absolute path, resolved against the
// current folder: in /home/u, "a/../b.zrk" becomes /home/u/b.zrk. An empty argument stays empty,
// so parseCommandLine can refuse it instead of taking it for the current folder.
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

// Expects the program name as the first argument, since the parser skips it. Help wins over
// version, and both win over errors, so "--help --bogus" still prints the help.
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

    // parse() only reports failure, where process() would print and exit by itself; the outcome is
    // kept until help and version have been looked at.
    const bool parsed = parser.parse(arguments);
    CommandLine result;
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Answer;
        // Qt names the program from its application object, which does not exist yet (or from
        // the path it was started by): the first line names it as it is installed.
        const QString text = parser.helpText();
        // The cut starts at the first newline and keeps it, so only Qt's usage line is replaced
        // and the option list follows unchanged.
        result.text = QStringLiteral("Usage: %1 [options] [FILE]").arg(programName) +
                      text.mid(text.indexOf(u'\n'));
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Answer;
        // The version is joined by literal concatenation, so ZENRIK_VERSION must be defined as a
        // quoted string.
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

QStringList withoutToolkitOptions(const QStringList &arguments)
{
    // Qt's own options on X11 and Wayland: the application's, the platform's and the widget
    // styles'. Each may be given with one dash or two; those with a value take the next argument,
    // or, for the few the toolkit reads so, the text after "=".
    static const QStringList withValue =
        QStringLiteral("platform platformpluginpath platformtheme plugin qwindowgeometry geometry "
                       "qwindowtitle title qwindowicon icon session display name visual style "
                       "stylesheet qmljsdebugger")
            .split(u' ');
    static const QStringList withEquals =
        QStringLiteral("style stylesheet qmljsdebugger").split(u' ');
    static const QStringList flags =
        QStringLiteral("reverse testability widgetcount sync nograb dograb cmap").split(u' ');
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (i == 0 || !a.startsWith(u'-')) {
            left.append(a);
            continue;
        }
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        if (flags.contains(name))
            continue;
        if (withValue.contains(name) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        const QString key = name.section(u'=', 0, 0);
        if (name.contains(u'=') && withEquals.contains(key))
            continue;
        left.append(a);
    }
    return left;
}

// Keeps argv[0] in the list, because both the parser and toolkitOption start reading at index 1.
QStringList argumentList(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

// Answers go to stdout with 0, failures to stderr with 1. Run also gives 0 and prints nothing, so
// a caller must look at the action, not at this result, to know whether to go on.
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

namespace {

// The value after a toolkit option such as -platform or -display, taken as the toolkit takes it:
// anywhere on the line, also with two dashes, the last one winning. Empty when it is not there.
QString toolkitOption(const QStringList &arguments, const QString &name)
{
    QString value;
    // The bound leaves room for a value, so an option that ends the line is ignored. Taking the
    // value also steps over it, so a value is not itself read as an option.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == u'-' + name || a == QLatin1String("--") + name)
            value = arguments[++i];
    }
    return value;
}

// Makes a real connection and drops it at once. A library that won't load, a missing function and
// a failed connection all count as no answer.
bool connectsToX11(const QByteArray &display)
{
    // libxcb is what the toolkit's xcb platform connects with, so it is on every system that
    // can show the program under X11; without it that platform cannot start either.
    void *xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool answered = false;
    if (connect && hasError && disconnect) {
        // A failed connection is an object too, to be freed with xcb_disconnect.
        void *connection = connect(display.constData(), nullptr);
        answered = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    ::dlclose(xcb);
    return answered;
}

// Success means something is listening on the socket, not just that a file of that name was left
// behind; no Wayland message is exchanged.
bool connectsToWayland(const QByteArray &socketPath)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, because the zero-filled array must keep one byte to end the
    // path: with 108 bytes, 107 is the longest.
    if (socketPath.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

DisplayProbe systemDisplayProbe()
{
    return DisplayProbe{connectsToX11, connectsToWayland};
}

CommandLine findDisplay(const QStringList &arguments, const QProcessEnvironment &environment,
                        const DisplayProbe &probe)
{
    QString platforms = toolkitOption(arguments, QStringLiteral("platform"));
    if (platforms.isEmpty())
        platforms = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb"); // the toolkit's own choice on this system

    const auto found = [](const QString &entry) {
        CommandLine run;
        run.platform = entry.trimmed();
        return run;
    };
    QStringList tried;
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed().toLower();
        if (name == QLatin1String("xcb")) {
            QString display = toolkitOption(arguments, QStringLiteral("display"));
            if (display.isEmpty())
                display = environment.value(QStringLiteral("DISPLAY"));
            if (display.isEmpty()) {
                tried.append(QStringLiteral("X11: DISPLAY is not set"));
                continue;
            }
            if (probe.x11(display.toLocal8Bit()))
                return found(entry);
            tried.append(QStringLiteral("X11: no X server answers at %1").arg(display));
        } else if (name.startsWith(QLatin1String("wayland"))) {
            // A compositor that started the program can hand it a connected socket instead.
            if (!environment.value(QStringLiteral("WAYLAND_SOCKET")).isEmpty())
                return found(entry);
            QString socket = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
            if (socket.isEmpty())
                socket = QStringLiteral("wayland-0");
            if (!socket.startsWith(u'/')) {
                const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
                if (runtime.isEmpty()) {
                    tried.append(QStringLiteral("Wayland: XDG_RUNTIME_DIR is not set"));
                    continue;
                }
                socket = runtime + u'/' + socket;
            }
            if (probe.wayland(QFile::encodeName(socket)))
                return found(entry);
            tried.append(QStringLiteral("Wayland: no compositor at %1").arg(socket));
        } else if (!name.isEmpty()) {
            return found(entry);
        }
    }
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    result.text = programName + QStringLiteral(": cannot open a display (") +
                  tried.join(QStringLiteral("; ")) +
                  QStringLiteral(").\nZenrik is a desktop program: start it in an X11 or Wayland "
                                 "session, or set DISPLAY.\n");
    return result;
}
