// Writes the program's pixel bell for the desktop: zenrik_make_icons FOLDER NAME SIZE... writes
// FOLDER/NxN/NAME.png for every size given (16 or 32, the icon theme's small sizes). From 48 up
// the icons come from the scalable bell instead. Run at build time, headless.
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
    QList<int> sizes;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool number = false;
        const int size = args[i].toInt(&number);
        if (!number || !pixelBellIconSizes.contains(size)) {
            std::fprintf(stderr, "zenrik_make_icons: %s is not a size of the pixel bell\n",
                         qPrintable(args[i]));
            return 2;
        }
        sizes << size;
    }
    if (args.size() < 3 || sizes.isEmpty()) {
        std::fputs("usage: zenrik_make_icons FOLDER NAME SIZE...\n", stderr);
        return 2;
    }
    for (const int size : sizes) {
        const QString folder = QStringLiteral("%1/%2x%2").arg(args[1]).arg(size);
        const QString file = folder + u'/' + args[2] + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !bellIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "zenrik_make_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
