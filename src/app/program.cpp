#include "program.h"

#include "ui/main_window_texts.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

Program::Program()
    : devices_(&clock_), window_(MainWindowContext{timer_, table_, progress_, flagLoading_, clock_,
                                                   devices_, fileDialog_, messageBoxes_})
{
}

void Program::start()
{
    // A cue that finds no output rings the desktop's bell; the user hears of it once per run,
    // here when the check below fails, or the first time a later cue finds no output.
    devices_.setBeepFallback([] { QApplication::beep(); });
    devices_.setNoOutputNotice([this](const QString &why) { warnNoAudio(why); });
    // The check opens the output and closes it again: it stays closed until a cue is near.
    QString whyNot;
    const bool audio = devices_.open(&whyNot);
    if (!audio)
        std::fprintf(stderr, "zenrik: no audio output: %s\n", qPrintable(whyNot));

    // Until the opening splash exists, the window is loaded and shown here directly.
    window_.Form_Load();
    window_.show();

    if (!audio)
        warnNoAudio(whyNot);
}

void Program::warnNoAudio(const QString &whyNot)
{
    QString text = MainWindowTexts::noAudioText;
    if (!whyNot.isEmpty())
        text += QStringLiteral("\r\n(") + whyNot + u')';
    // Queued, so the box comes up over the window once it is on the screen, and never from
    // inside a cue.
    QTimer::singleShot(0, &window_, [this, text] {
        messageBoxes_.warning(&window_, MainWindowTexts::noAudioTitle, text);
    });
}

void Program::quit()
{
    // As closing the window does: its close steps run and it ends the event loop. The exit
    // after it ends the program too when the window never showed or a box is open over it.
    window_.close();
    QCoreApplication::exit(0);
}
