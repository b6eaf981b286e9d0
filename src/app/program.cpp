#include "program.h"

#include "ui/frm_opening.h"
#include "ui/main_window_texts.h"
#include "ui/x11_window.h"

#include <QApplication>
#include <QTimer>

namespace {

// Why the desktop does not suspend, as its power settings show it.
const QString inhibitReason = QStringLiteral("タイマーの実行中です");

} // namespace

Program::Program(WindowTimers &timers, MessageBoxes *boxes)
    : timers_(timers), devices_(&clock_), messageBoxes_(boxes ? *boxes : qtMessageBoxes_),
      inhibitor_(QStringLiteral("Zenrik"), inhibitReason)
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

    // A cue that finds no output rings the desktop's bell. The user is told once, and only when
    // no output can be had at all: the check below fails, or the first cue finds none before any
    // output has opened. An output lost during a run (a sound server that restarts or stands
    // still for a while) comes back at a later cue, and a box in the middle of the run would
    // take the focus from the window for nothing; the devices say it on standard error. The
    // notice comes on this thread; before the main window is on the screen it waits for it.
    devices_.setBeepFallback([] { QApplication::beep(); });
    devices_.setNoOutputNotice([this](const QString &why) {
        if (shown_) {
            warnNoAudio(why);
        } else {
            audio_ = false;
            whyNoAudio_ = why;
        }
    });
    // The check opens the output and closes it again on the devices' worker, and the start-up
    // goes on meanwhile: a sound server that does not answer holds up nothing. The output stays
    // closed until a cue is near.
    devices_.startCheck();
    window_ = std::make_unique<frmMain>(MainWindowContext{
        timer_, table_, progress_, clock_, devices_, fileDialog_, messageBoxes_, iniData_});
    window_->runChanged = [this](bool running) {
        if (running)
            inhibitor_.hold();
        else
            inhibitor_.release();
    };
    window_->Form_Load();
    // Here the main window is loaded and not yet shown. What the command line's file brings is in
    // place when it appears; a warning about the file waits until it is on the screen.
    if (!startFile_.isEmpty()) {
        messageBoxes_.hold();
        window_->openParameterFile(startFile_);
    }
}

void Program::warnNoAudio(const QString &whyNot)
{
    QString text = MainWindowTexts::noAudioText;
    if (!whyNot.isEmpty())
        text += QStringLiteral("\r\n(") + whyNot + u')';
    // Queued, so the box comes up over the window once it is on the screen, and never from
    // inside a cue.
    QTimer::singleShot(0, window_.get(), [this, text] {
        messageBoxes_.warning(window_.get(), MainWindowTexts::noAudioTitle, text);
    });
}

void Program::quit()
{
    // As closing the window does: its close steps run and it ends the event loop. The exit
    // after it ends the program too when the window never showed or a box is open over it.
    if (window_)
        window_->close();
    QCoreApplication::exit(0);
}

void Program::showMain()
{
    loadMain(); // in case the splash went before its first tick
    window_->show();
    shown_ = true;
    // Here the main window has just been shown.

    // First that the timer cannot sound, then what the start-up found wrong with the command
    // line's file; both queued, so they come up over the window once it is on the screen.
    if (!audio_)
        warnNoAudio(whyNoAudio_);
    QTimer::singleShot(0, window_.get(), [this] { messageBoxes_.release(); });
}
