#pragma once

#include "engine/clock.h"
#include "engine/timer_state.h"
#include "params/section_store.h"
#include "recording_sound_devices.h"
#include "scripted_dialogs.h"
#include "sound/cue_table.h"
#include "ui/dialogs.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"

// Everything a main window works on, over the clock and the sound devices it is given (the test
// clock or the real one, the recording devices or the real ones) and the scripted dialogs:
//     MainWindowParts parts{clock, devices};
//     frmMain window{parts.context()};
class MainWindowParts
{
public:
    MainWindowParts(const Clock &clock, SoundDevices &devices) : clock_(clock), devices_(devices) {}

    MainWindowContext context()
    {
        return {timer, table, progress, clock_, devices_, fileDialog, boxes, iniData};
    }

    TimerState timer;
    CueSlotTable table;
    ProgressState progress;
    SectionStore iniData;
    ScriptedFileDialog fileDialog;
    ScriptedMessageBoxes boxes;

private:
    const Clock &clock_;
    SoundDevices &devices_;
};

// The test clock and the recording devices, made before the parts that are lent them.
struct ManualClockAndDevices
{
    ManualClock clock;
    RecordingSoundDevices devices;
};

// MainWindowParts over the test clock and the recording devices, for a window driven by hand. A
// fixture derives from it, so the parts exist before the window it then builds:
//     frmMain window{context()};
struct ManualMainWindowParts : ManualClockAndDevices, MainWindowParts
{
    ManualMainWindowParts() : MainWindowParts(clock, devices) {}
};
