// The floor for the launch figures: the least a Qt Widgets program does to put one window on the
// screen. The window is the splash's size and colour, so the launch benchmark sees it the same way.
// With the argument "text" it also shows one line of text, which is what a first font costs.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(192, 255, 192));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    window.setFixedSize(322, 186);
    if (argc > 1 && std::strcmp(argv[1], "text") == 0) {
        auto *label = new QLabel(QStringLiteral("SOFT WARE"), &window);
        label->move(80, 128);
    }
    window.show();
    return QApplication::exec();
}
