#include "program.h"

#include "ui/frm_opening.h"
#include "ui/main_window_texts.h"
#include "ui/x11_window.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

Program::Program(WindowTimers &timers, MessageBoxes *boxes)
    : timers_(timers), messageBoxes_(boxes ? *boxes : qtMessageBoxes_)
{
}

Program::~Program()
{
    delete splash_.data(); // still up when the program ends early
}

void Program::start(const QString &file)
{
    startFile_ = file;
    splash_ = new frmOpening(timers_, SplashSteps{[this] { loadMain(); }, [this] { showMain(); }});
    splash_->Form_Load();
    keepOffTaskbar(splash_);
    splash_->show();
}

void Program::loadMain()
{
    if (mainLoaded_)
        return; // loading a loaded window does nothing
    mainLoaded_ = true;

    audio_ = devices_.open(&whyNoAudio_);
    if (!audio_) {
        std::fprintf(stderr, "zenrik: no audio output: %s\n", qPrintable(whyNoAudio_));
        devices_.setBeepFallback([] { QApplication::beep(); });
    }
    window_ = std::make_unique<frmMain>(MainWindowContext{timer_, table_, progress_, flagLoading_,
                                                          clock_, devices_, fileDialog_,
                                                          messageBoxes_, iniData_});
    window_->Form_Load();
    // Here the main window is loaded and not yet shown. What the command line's file brings is in
    // place when it appears; a warning about the file waits until it is on the screen.
    if (!startFile_.isEmpty()) {
        messageBoxes_.hold();
        window_->openParameterFile(startFile_);
    }
}

void Program::showMain()
{
    loadMain(); // in case the splash went before its first tick
    window_->show();
    // Here the main window has just been shown.

    // Queued, so the boxes come up over the window once it is on the screen: first that the timer
    // cannot sound, then what the start-up found wrong with the command line's file.
    QTimer::singleShot(0, window_.get(), [this] {
        if (!audio_) {
            QString text = MainWindowTexts::noAudioText;
            if (!whyNoAudio_.isEmpty())
                text += QStringLiteral("\r\n(") + whyNoAudio_ + u')';
            messageBoxes_.warning(window_.get(), MainWindowTexts::noAudioTitle, text);
        }
        messageBoxes_.release();
    });
}
