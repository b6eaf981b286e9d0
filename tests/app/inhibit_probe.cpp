// The program object as the user leaves it after START, for the tests that kill it: the main
// window up, a run begun. It says on standard output what holds the desktop's inhibitor of
// suspend each time that changes ("held portal", "held logind", "held none"), and runs until it
// is killed.
#include "app/program.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Program program;
    program.loadMain();
    program.showMain();
    QObject::connect(&program.inhibitor(), &SuspendInhibitor::changed, [&program] {
        const SuspendInhibitor::Holder holder = program.inhibitor().holder();
        std::printf("held %s\n", holder == SuspendInhibitor::Holder::Portal   ? "portal"
                                 : holder == SuspendInhibitor::Holder::Logind ? "logind"
                                                                              : "none");
        std::fflush(stdout);
    });
    program.mainWindow()->cmdStart_Click();
    return QApplication::exec();
}
