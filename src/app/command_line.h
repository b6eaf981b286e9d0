#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// What the program was asked for on its command line: `zenrik [FILE]`, `--help`, `--version`.
// The same rules are applied twice: once to the raw arguments before the application object
// exists, so --help and --version answer without a display, and once more to the arguments the
// toolkit leaves after taking out its own options (-platform, -display, ...), which gives the FILE
// or the error.
struct CommandLine
{
    enum class Action {
        Run,    // start the program, with `file` opened when it is not empty
        Answer, // print `text` on standard output and end with status 0
        Fail,   // print `text` on standard error and end with status 1
    };
    Action action = Action::Run;
    QString file;
    QString text;
    // From findDisplay, with Run: the entry of the platform list that will start, as given
    // ("xcb", "wayland", "offscreen", ...).
    QString platform;
};

// Reads the arguments, the program's name first. A FILE is made absolute from the current
// folder; a file: URL gives its local path. --help wins over --version, and both win over errors,
// because the toolkit's own options look like unknown options before it has taken them out.
CommandLine parseCommandLine(const QStringList &arguments);

// The arguments without the toolkit's own options (-platform xcb, -display :1, -style=fusion,
// -reverse, ...), taken out as the application object takes them, for a command line judged
// before that object exists.
QStringList withoutToolkitOptions(const QStringList &arguments);

// The arguments of main() as texts in the system's encoding.
QStringList argumentList(int argc, char **argv);

// Prints an Answer or a Fail where it belongs and gives the exit status.
int finishCommandLine(const CommandLine &commandLine);

// The ways of reaching a display, for findDisplay: the real ones connect, a test's answer from a
// table.
struct DisplayProbe
{
    // Whether an X server answers at the display name (as DISPLAY or -display give it).
    std::function<bool(const QByteArray &display)> x11;
    // Whether a Wayland compositor listens on the socket at the path.
    std::function<bool(const QByteArray &socketPath)> wayland;
};

// Connects for real: X11 through libxcb (loaded when needed, so nothing more is linked), Wayland
// with a plain connect to the compositor's socket.
DisplayProbe systemDisplayProbe();

// Finds out, before the application object exists, whether the toolkit will find a display:
// the toolkit ends the process with an abort when none of its platforms starts. The platforms
// are the ones -platform names, else QT_QPA_PLATFORM's, tried in order ("xcb;wayland"). xcb needs
// an X server at -display or DISPLAY; a Wayland platform needs a compositor at WAYLAND_DISPLAY
// (default "wayland-0", in XDG_RUNTIME_DIR unless it is a path) or a socket handed over in
// WAYLAND_SOCKET; every other platform (offscreen, minimal, ...) is left to the toolkit. Gives
// Run with the first platform that will start, else Fail with a message that names what was
// looked for.
CommandLine findDisplay(const QStringList &arguments, const QProcessEnvironment &environment,
                        const DisplayProbe &probe);
