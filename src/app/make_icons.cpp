// Writes the bell icons of the desktop: zenrik_make_icons FOLDER NAME writes FOLDER/NxN/NAME.png
// for every size of the icon theme. Run at build time, headless.
#include "ui/bell_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: zenrik_make_icons FOLDER NAME\n", stderr);
        return 2;
    }
    for (const int size : bellIconSizes) {
        const QString folder = QStringLiteral("%1/%2x%2").arg(args[1]).arg(size);
        const QString file = folder + u'/' + args[2] + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !bellIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "zenrik_make_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
