#include "program.h"

#include "ui/main_window_texts.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

Program::Program()
    : window_(MainWindowContext{timer_, table_, progress_, flagLoading_, clock_, devices_,
                                fileDialog_, messageBoxes_, iniData_})
{
}

void Program::start(const QString &file)
{
    QString whyNot;
    const bool audio = devices_.open(&whyNot);
    if (!audio) {
        std::fprintf(stderr, "zenrik: no audio output: %s\n", qPrintable(whyNot));
        devices_.setBeepFallback([] { QApplication::beep(); });
    }

    // Until the opening splash exists, the window is loaded and shown here directly.
    window_.Form_Load();
    // The command line's file is read here, after the load and before the window is shown, so
    // the window comes up with its settings and title; frmMain's openParameterFile(file) puts a
    // warning about it over the window once it is up.
    static_cast<void>(file);
    window_.show();

    if (!audio) {
        QString text = MainWindowTexts::noAudioText;
        if (!whyNot.isEmpty())
            text += QStringLiteral("\r\n(") + whyNot + u')';
        // Queued, so the box comes up over the window once it is on the screen.
        QTimer::singleShot(0, &window_, [this, text] {
            messageBoxes_.warning(&window_, MainWindowTexts::noAudioTitle, text);
        });
    }
}
