// Zenrik: an interval timer that sounds a cue at the end of every interval.
#include "program.h"
#include "quit_signals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zenrik"));

    // The program speaks Japanese: Qt's own file and message dialogs too.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    QTranslator qtTranslator;
    if (qtTranslator.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // Before anything starts SDL, so SIGTERM, SIGINT and SIGHUP end the program as its window's
    // close does.
    QuitSignals quitSignals;
    Program program;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     [&program] { program.quit(); });
    program.start();
    return QApplication::exec();
}
