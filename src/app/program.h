#pragma once

#include "engine/clock.h"
#include "engine/timer_state.h"
#include "sound/cue_table.h"
#include "sound/sdl_sound_devices.h"
#include "ui/caret_rest.h"
#include "ui/dialogs.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"

#include <QString>

// The whole program's state and devices, from start to end: the timer state, the cue slot table,
// the progress placement, the real clock, sound output and dialogs, and the main window that
// works on them. Nothing lives in globals, so every test can build its own.
class Program
{
public:
    Program();

    // The start-up: checks once that the sound output can be opened, loads and shows the main
    // window, and tells the user (after the window is up) when the timer cannot sound.
    void start();

    // Ends the program as closing the main window does (SIGTERM, SIGINT, SIGHUP).
    void quit();

    frmMain &mainWindow() { return window_; }

private:
    void warnNoAudio(const QString &whyNot);

    TimerState timer_;
    CueSlotTable table_;
    ProgressState progress_;
    bool flagLoading_ = false;
    SystemClock clock_;
    SdlSoundDevices devices_;
    QtFileDialog fileDialog_;
    QtMessageBoxes messageBoxes_;
    CaretRest caretRest_;
    frmMain window_; // last: it is destroyed before what it works on
};
