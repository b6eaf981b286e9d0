#pragma once

#include <QString>
#include <QStringList>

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
};

// Reads the arguments, the program's name first. A FILE is made absolute from the current
// folder; a file: URL gives its local path. --help wins over --version, and both win over errors,
// because the toolkit's own options look like unknown options before it has taken them out.
CommandLine parseCommandLine(const QStringList &arguments);

// The arguments of main() as texts in the system's encoding.
QStringList argumentList(int argc, char **argv);

// Prints an Answer or a Fail where it belongs and gives the exit status.
int finishCommandLine(const CommandLine &commandLine);
