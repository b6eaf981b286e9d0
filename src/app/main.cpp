// Zenrik: an interval timer that sounds a cue at the end of every interval.
#include "command_line.h"
#include "font_warmup.h"
#include "program.h"
#include "quit_signals.h"
#include "ui/event_dispatcher.h"
#include "ui/x11_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    // First of all, so that a signal at any moment of the start-up ends the program as it should.
    installProcessSignals();

    // --help and --version answer before there is an application, so without a display.
    const CommandLine early = parseCommandLine(argumentList(argc, argv));
    if (early.action == CommandLine::Action::Answer)
        return finishCommandLine(early);

    // The progress window places itself and brings the main window back from minimised, which a
    // Wayland client may not do: prefer X11 (XWayland on a Wayland desktop) unless the user chose.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen)
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    // Without a display the application object would abort the process (a core, status 134);
    // a missing display is a start-up failure like a bad command line, with a message and 1.
    const CommandLine display = findDisplay(
        argumentList(argc, argv), QProcessEnvironment::systemEnvironment(), systemDisplayProbe());
    if (display.action != CommandLine::Action::Run) {
        // A command line the program cannot understand is the first thing to say, display or
        // not; the toolkit's options it may hold are taken out as the application would.
        const CommandLine own = parseCommandLine(withoutToolkitOptions(argumentList(argc, argv)));
        return finishCommandLine(own.action == CommandLine::Action::Fail ? own : display);
    }
    // Only the platform that will start is tried: the toolkit warns on standard error of every
    // one that fails before it (X11 without DISPLAY on a Wayland desktop), though the start is
    // normal.
    if (!platformChosen && !display.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", display.platform.toLocal8Bit());
    // The fonts' configuration loads while the application connects to the display.
    FontWarmup fonts;
    preferPlainImageTransfer();
    PlainEventDispatcher dispatcher;
    QApplication app(argc, argv);
    dispatcher.done();
    fonts.join();
    QApplication::setApplicationName(QStringLiteral("Zenrik"));
    QApplication::setDesktopFileName(QStringLiteral("org.zenrik.Zenrik"));
    const CommandLine commandLine = parseCommandLine(QApplication::arguments());
    if (commandLine.action != CommandLine::Action::Run)
        return finishCommandLine(commandLine);

    // The program speaks Japanese: Qt's own file and message dialogs too.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    QTranslator qtTranslator;
    if (qtTranslator.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // From here SIGTERM, SIGINT and SIGHUP end the program as its window's close does.
    QuitSignals quitSignals;
    Program program;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     [&program] { program.quit(); });
    program.start(commandLine.file);
    return QApplication::exec();
}
