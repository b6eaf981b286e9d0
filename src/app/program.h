#pragma once

#include "desktop/suspend_inhibitor.h"
#include "engine/clock.h"
#include "engine/timer_state.h"
#include "params/section_store.h"
#include "sound/cue_table.h"
#include "sound/desktop_sound_devices.h"
#include "ui/caret_rest.h"
#include "ui/dialogs.h"
#include "ui/frm_main.h"
#include "ui/frm_opening.h"
#include "ui/progress_state.h"
#include "ui/window_timer.h"

#include <QPointer>
#include <QString>
#include <memory>

// The whole program's state and devices, from start to end: the timer state, the cue slot table,
// the progress placement, the real clock, sound output and dialogs, and the main window that
// works on them. Nothing lives in globals, so every test can build its own.
class Program
{
public:
    // The windows' timers come from `timers` (tests drive them by hand); the message boxes from
    // `boxes`, or Qt's own when null.
    explicit Program(WindowTimers &timers = qtWindowTimers(), MessageBoxes *boxes = nullptr);
    ~Program();

    // The start-up procedure: shows the opening splash, modeless, and nothing else. The splash
    // loads the main window on its first tick and shows it when it ends. A `file` (the command
    // line's FILE) is opened into the main window as Timer->Open does, after its load and before
    // it is shown, so the window comes up with the file's settings and title.
    void start(const QString &file = QString());

    // Loads the main window without showing it, the first time only: starts the audio check
    // (it runs on the sound devices' worker), then the window is made and runs its Form_Load.
    void loadMain();
    // Shows the main window, then says so when the timer cannot sound.
    void showMain();

    // The main window, made at its load (the splash comes up sooner without it); null before.
    frmMain *mainWindow() const { return window_.get(); }
    bool mainLoaded() const { return mainLoaded_; }
    frmOpening *splash() const { return splash_; } // null once the splash has gone

    // Ends the program as closing the main window does (SIGTERM, SIGINT, SIGHUP).
    void quit();

    const SuspendInhibitor &inhibitor() const { return inhibitor_; }

private:
    // Tells the user once the main window is on the screen that the timer cannot sound.
    void warnNoAudio(const QString &whyNot);

    WindowTimers &timers_;
    TimerState timer_;
    CueSlotTable table_;
    ProgressState progress_;
    SectionStore iniData_;
    SystemClock clock_;
    DesktopSoundDevices devices_;
    QtFileDialog fileDialog_;
    QtMessageBoxes qtMessageBoxes_;
    // What the windows show their boxes through; held while the main window is not up yet.
    HeldMessageBoxes messageBoxes_;
    QString startFile_;
    CaretRest caretRest_;
    // Held from START until the run ends, so the desktop does not suspend itself mid-run.
    SuspendInhibitor inhibitor_;
    std::unique_ptr<frmMain> window_; // destroyed before what it works on
    QPointer<frmOpening> splash_;
    bool mainLoaded_ = false;
    bool shown_ = false; // the main window has been on the screen
    bool audio_ = true;  // false once the start-up check found no output
    QString whyNoAudio_;
};
