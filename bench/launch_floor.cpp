// The floor for the launch figures: the least a Qt Widgets program does to put one window on the
// screen. The window is the splash's size and colour, so the launch benchmark sees it the same way.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(192, 255, 192));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    window.setFixedSize(322, 186);
    window.show();
    return QApplication::exec();
}
