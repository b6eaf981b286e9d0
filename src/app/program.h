#pragma once

#include "engine/clock.h"
#include "engine/timer_state.h"
#include "params/section_store.h"
#include "sound/cue_table.h"
#include "sound/sdl_sound_devices.h"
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

    // The start-up: opens the sound output once, loads the main window, opens `file` (the
    // command line's FILE, when not empty) into it as Timer->Open does, shows it, and tells the
    // user (after the window is up) when the timer cannot sound.
    void start(const QString &file = QString());

    frmMain &mainWindow() { return window_; }

private:
    TimerState timer_;
    CueSlotTable table_;
    ProgressState progress_;
    bool flagLoading_ = false;
    SectionStore iniData_;
    SystemClock clock_;
    SdlSoundDevices devices_;
    QtFileDialog fileDialog_;
    QtMessageBoxes messageBoxes_;
    frmMain window_; // last: it is destroyed before what it works on
};
